// The development world as a program: scripts/dev-world starts it beside the development Core API of the page,
// and the development hub reads the config it writes. It hands the page's Core API the release record and the
// partner release it serves itself, so that both halves of the hub see one world, and runs until it is asked to
// end.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#include "world/catalog.hpp"
#include "world/dev_world.hpp"
#include "world/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;

struct Options {
  fs::path folder, catalog_key, hub_config;
  std::string page_core_api;  // http://127.0.0.1:PORT
};

Options options(int argc, char** argv) {
  Options out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--folder") out.folder = value;
    else if (name == "--catalog-key") out.catalog_key = value;
    else if (name == "--hub-config") out.hub_config = value;
    else if (name == "--page-core-api") out.page_core_api = value;
    else throw std::runtime_error("unknown option " + std::string(name));
  }
  if (out.folder.empty() || out.catalog_key.empty() || out.hub_config.empty() || out.page_core_api.empty()) {
    throw std::runtime_error(
        "usage: brivel-dev-world --folder DIR --catalog-key PEM --hub-config FILE --page-core-api ORIGIN");
  }
  return out;
}

// The page's Core API starts beside this program, so it may not listen yet.
void hand_release_to_page_core_api(const std::string& origin, const support::Json& record) {
  httplib::Client client(origin);
  const support::Json body{{"release", record}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto answer = client.Post("/__control/release", body.dump(), "application/json");
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    answer = client.Post("/__control/release", body.dump(), "application/json");
  }
  if (!answer || answer->status != 200) throw std::runtime_error("the page's Core API at " + origin + " took no release record");
}
// The seeded catalog lists the modded partner with a release still in testing, so the page would not offer its
// Play; the world serves that server's release, so the page's catalog lists it as playable at that version.
void list_modded_partner_as_playable(const std::string& origin) {
  httplib::Client client(origin);
  auto issued = client.Post("/__control/issue", "{}", "application/json");
  if (!issued || issued->status != 200) throw std::runtime_error("the page's Core API issued no token");
  const std::string token = support::Json::parse(issued->body)["token"];
  auto listed = client.Get("/api/v1/brivel/servers", {{"Authorization", "Bearer " + token}});
  (void)client.Post("/__control/revoke", support::Json{{"token", token}}.dump(), "application/json");
  if (!listed || listed->status != 200) throw std::runtime_error("the page's Core API listed no catalog");
  support::Json servers = support::Json::parse(listed->body)["servers"];
  for (support::Json& server : servers) {
    if (server["slug"] != test::dev_modded_partner) continue;
    server["playable"] = true;
    server["releaseVersion"] = test::modded_manifest(test::dev_modded_partner, 0, {})["version"];
  }
  auto replaced = client.Post("/__control/catalog", support::Json{{"servers", servers}}.dump(), "application/json");
  if (!replaced || replaced->status != 200) throw std::runtime_error("the page's Core API took no catalog");
}
}  // namespace

int main(int argc, char** argv) {
  try {
    const Options given = options(argc, argv);
    // The servers' threads inherit the mask, so that only the wait below takes these signals.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    signal(SIGPIPE, SIG_IGN);

    test::DevWorld world(given.folder, test::read_file(given.catalog_key));
    hand_release_to_page_core_api(given.page_core_api, world.release_record());
    list_modded_partner_as_playable(given.page_core_api);
    world.write_hub_config(given.hub_config);
    std::printf("dev-world: vendor hosts and the native side's Core API at %s, files in %s\n",
                world.core_origin().c_str(), given.folder.c_str());
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&ending, &signal_number);
    fs::remove(given.hub_config);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "dev-world: %s\n", error.what());
    return 1;
  }
}
