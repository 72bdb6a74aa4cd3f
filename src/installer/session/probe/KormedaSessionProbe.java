// The JVM test session's program: heartbeats into its log, then a clean or an intentional failing end.
public final class KormedaSessionProbe {
    public KormedaSessionProbe() {
    }

    public static void main(String[] args) throws InterruptedException {
        boolean failing = args.length == 1 && "fail".equals(args[0]);
        System.out.println("KORMEDA JVM session test started (not Minecraft)");
        int heartbeats = failing ? 3 : 20;
        for (int i = 1; i <= heartbeats; i++) {
            Thread.sleep(1000L);
            System.out.println("Heartbeat " + i);
        }
        if (failing) {
            System.err.println("Intentional test failure");
            System.exit(7);
        }
        System.out.println("KORMEDA JVM session test completed");
    }
}
