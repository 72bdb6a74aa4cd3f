// Host tool of the build: scales the hub's own icon picture (the page icon, drawn by web/tools) to the
// 32 x 32 window icon and writes it as a C++ source of 4,096 bytes of 8-bit RGBA.
//   window_icon <icon.png> <output.cpp>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <iostream>

namespace {
constexpr int side = 32;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: window_icon <icon.png> <output.cpp>\n";
    return 2;
  }
  GError* error = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
  if (!source) {
    std::cerr << "cannot read " << argv[1] << ": " << (error ? error->message : "unknown error") << '\n';
    return 1;
  }
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source, side, side, GDK_INTERP_HYPER);
  g_object_unref(source);
  if (!scaled || gdk_pixbuf_get_n_channels(scaled) != 4 || gdk_pixbuf_get_bits_per_sample(scaled) != 8) {
    std::cerr << argv[1] << " is not an 8-bit RGBA picture\n";
    return 1;
  }
  const int stride = gdk_pixbuf_get_rowstride(scaled);
  const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
  std::ofstream out(argv[2]);
  out << "// Generated from the hub's icon picture by cmake/tools/window_icon.cpp.\n"
         "#include \"platform/window_icon.hpp\"\n\nnamespace platform {\nnamespace {\n"
         "constexpr unsigned char rgba[window_icon_side * window_icon_side * 4] = {";
  for (int y = 0; y < side; ++y) {
    out << '\n';
    for (int x = 0; x < side * 4; ++x) out << static_cast<int>(pixels[y * stride + x]) << ',';
  }
  out << "\n};\n}  // namespace\n\nstd::span<const unsigned char, window_icon_side * window_icon_side * 4> "
         "window_icon_rgba() { return rgba; }\n}  // namespace platform\n";
  g_object_unref(scaled);
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
