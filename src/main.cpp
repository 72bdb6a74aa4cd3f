#include "lib/app.hpp"

// The page files embedded into this executable (generated at build time).
const platform::AssetStore& hub_page_store();

int main() { lib::run(hub_page_store()); }
