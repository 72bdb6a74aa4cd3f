package net.minecraft.client.main;

// The game's own main class for plans without a mod loader.
public final class Main {
  public static void main(String[] args) throws Exception {
    net.fabricmc.loader.impl.launch.knot.KnotClient.main(args);
  }
}
