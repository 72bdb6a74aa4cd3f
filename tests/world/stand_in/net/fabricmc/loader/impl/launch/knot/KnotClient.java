package net.fabricmc.loader.impl.launch.knot;

import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// Stands in for the game in launch tests: prints its arguments and the access token on both streams, then
// follows the words of stand-in.cfg in its working folder: "flood N" writes N MiB of lines, "long N" writes one
// N MiB line without a line feed, "exit N" exits with N. Without "exit" it runs until it is ended.
public final class KnotClient {
  public static void main(String[] args) throws Exception {
    List<String> words = new ArrayList<String>();
    File config = new File("stand-in.cfg");
    if (config.isFile()) words = Files.readAllLines(config.toPath(), StandardCharsets.UTF_8);
    String token = "";
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--accessToken")) token = args[i + 1];
    }
    OutputStream raw = new FileOutputStream(FileDescriptor.out);
    PrintStream out = new PrintStream(raw, true, "UTF-8");
    for (String arg : args) out.println("arg " + arg);
    out.println("stdout token " + token);
    System.err.println("stderr token " + token);
    System.err.flush();
    raw.write(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, (byte) 0xc3, '\n'});
    raw.flush();
    for (String line : words) {
      String[] word = line.trim().split(" ");
      if (word.length < 2) continue;
      long size = Long.parseLong(word[1]);
      if (word[0].equals("flood")) flood(raw, size * 1048576L);
      if (word[0].equals("long")) longLine(raw, size * 1048576L, token);
      if (word[0].equals("exit")) System.exit((int) size);
      new File(word[0] + "-done").createNewFile();
    }
    out.println("stand-in running");
    Thread.sleep(Long.MAX_VALUE);
  }

  private static void flood(OutputStream out, long bytes) throws Exception {
    byte[] line = new byte[1024];
    Arrays.fill(line, (byte) 'f');
    line[line.length - 1] = '\n';
    for (long sent = 0; sent < bytes; sent += line.length) out.write(line);
    out.flush();
  }

  private static void longLine(OutputStream out, long bytes, String token) throws Exception {
    // Tokens land at every offset, so some straddle any cut a reader makes.
    byte[] piece = (token + "ž-").getBytes(StandardCharsets.UTF_8);
    for (long sent = 0; sent < bytes; sent += piece.length) out.write(piece);
    out.write('\n');
    out.flush();
  }
}
