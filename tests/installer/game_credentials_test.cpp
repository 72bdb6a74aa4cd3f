/*
 * Tests how the launcher asks the core API for game credentials and for the state of the game
 * server. A plain HTTP server plays the API, and a seam points the installer at it.
 * fetch_game_credentials checks the token, posts the request, maps the status to a message, parses
 * the body with read_game_credentials and then checks the values with invalid_credentials_field.
 * The last two are also tested directly, without a server, because parsing and value checks are
 * separate steps with separate messages.
 */
#include "installer/launch/game_credentials.hpp"

#include <gtest/gtest.h>

#include <string>

#include "installer/fetch/net.hpp"
#include "support/json.hpp"
#include "world/https_server.hpp"
#include "world/seams.hpp"

namespace {
using support::Json;
using test::Reply;

// 64 hexadecimal digits, the form a hub token must have.
const std::string token(64, 'a');
const std::string credentials_path = "/api/v1/player/minecraft";
const std::string server_path = "/api/v1/game/server";

// A record that passes all checks; tests change or erase one field, so that field alone explains a
// refusal.
Json good_record() {
  return Json{{"uuid", std::string(32, 'A')},
              {"name", "Hrac_01"},
              {"accessToken", "eyJ.token-value_0123456789"},
              {"xuid", "2535412345678901"},
              {"clientId", "01234567-89ab-cdef-0123-456789abcdef"}};
}

// The server is declared before the seam that is built from it. The client is optional because
// making one can fail, and SetUp can report that with an assertion where a member initializer
// could not.
class CoreApi : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = support::http::make_client(support::http::profiles::launch());
    ASSERT_TRUE(made) << made.error();
    client.emplace(std::move(*made));
  }
  void answer_credentials(Reply reply) { core.route("127.0.0.1", credentials_path, std::move(reply)); }
  void answer_server(Reply reply) { core.route("127.0.0.1", server_path, std::move(reply)); }
  support::Result<installer::GameCredentials> fetch(const std::string& hub_token = token) {
    return installer::fetch_game_credentials(*client, hub_token);
  }

  test::HttpsServer core{test::HttpsServer::Mode::plain};
  test::CoreApiSeam core_api{core};
  std::optional<support::http::Client> client;
};

TEST_F(CoreApi, CredentialsRequestCarriesTheTokenAndTheLaunchAction) {
  answer_credentials(Reply::ok(good_record().dump()));
  // Upper-case digits are valid, and the header check below shows that the token is sent as given,
  // not lowered.
  const std::string upper(64, 'F');
  auto credentials = fetch(upper);
  ASSERT_TRUE(credentials) << credentials.error();
  EXPECT_EQ(credentials->name, "Hrac_01");
  EXPECT_EQ(credentials->access_token, "eyJ.token-value_0123456789");
  auto requests = core.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + upper);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].body, R"({"action":"launch"})");
}

TEST_F(CoreApi, MalformedHubTokensAreRefusedWithoutARequest) {
  // A good answer is ready, so the refusals and the count of zero can come only from the check
  // before the request.
  answer_credentials(Reply::ok(good_record().dump()));
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
    auto credentials = fetch(bad);
    ASSERT_FALSE(credentials) << bad;
    EXPECT_EQ(credentials.error(), "Vyžaduje se platná relace KORMEDA.");
  }
  EXPECT_EQ(core.requests().size(), 0u);
}

TEST_F(CoreApi, CredentialsStatusesAndBodiesGiveTheirMessages) {
  // Trailing spaces are allowed in JSON, so bodies of 65536 and 65537 bytes differ in nothing but
  // length. The size must not be below the record's own length, or the unsigned subtraction wraps
  // round.
  auto padded = [](std::size_t size) {
    std::string body = good_record().dump();
    return body + std::string(size - body.size(), ' ');
  };
  struct Case {
    Reply reply;
    std::string expected;  // "" for success
  };
  // 403 and 409 have their own messages, while other refused statuses share one. The redirect
  // leads to a port where a connection would fail with another text, so its message shows that it
  // is not followed. A body cut off after 10 bytes is told apart from one that arrives whole but
  // does not parse, and text after the record is refused too.
  const Case cases[] = {
      {Reply::status_only(401), "Core API nevydalo herní relaci."},
      {Reply::status_only(403), "Herní přístup je pozastaven."},
      {Reply::status_only(409), "Obnov ověření Minecraft účtu v Nastavení."},
      {Reply::status_only(500), "Core API nevydalo herní relaci."},
      {Reply::redirect("http://127.0.0.1:1/"), "Core API nevydalo herní relaci."},
      {Reply::ok(padded(65536)), ""},
      {Reply::ok(padded(65537)), "Neplatná odpověď herní relace."},
      {Reply{.body = good_record().dump(), .send_only = 10}, "Chybí platná herní relace."},
      {Reply::ok("not json"), "Neplatná odpověď herní relace."},
      {Reply::ok(good_record().dump() + " x"), "Neplatná odpověď herní relace."},
  };
  for (const auto& c : cases) {
    answer_credentials(c.reply);
    auto credentials = fetch();
    if (c.expected.empty()) {
      EXPECT_TRUE(credentials) << credentials.error();
    } else {
      ASSERT_FALSE(credentials) << c.expected;
      EXPECT_EQ(credentials.error(), c.expected);
    }
  }
}

TEST_F(CoreApi, UnreachableCoreApiIsReported) {
  // Overrides the fixture's server for this test with a port on which nothing is expected to
  // listen.
  auto origin = test::scoped_core_api_origin("http://127.0.0.1:1");
  auto credentials = fetch();
  ASSERT_FALSE(credentials);
  EXPECT_EQ(credentials.error(), "Core API je nedostupné.");
}

TEST(GameCredentialsReader, AcceptsBothFormsAndRefusesMalformedRecords) {
  // The array form has no keys, so the position decides: uuid, name, accessToken, xuid, clientId.
  // The values sit at lower bounds, with a 3-character name, a 16-character token and an empty
  // xuid.
  const std::string array = R"(["0123456789abcdef0123456789abcdef","abc","tttttttttttttttt","","------------------------------------"])";
  auto from_array = installer::read_game_credentials(array);
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->client_id, std::string(36, '-'));
  EXPECT_FALSE(installer::invalid_credentials_field(*from_array));

  Json extra = good_record();
  // Unknown keys are ignored, while a missing key or a number in place of a string makes the whole
  // record unreadable.
  extra["expiresAt"] = 123;
  EXPECT_TRUE(installer::read_game_credentials(extra.dump()));
  Json missing = good_record();
  missing.erase("clientId");
  EXPECT_FALSE(installer::read_game_credentials(missing.dump()));
  Json number = good_record();
  number["xuid"] = 5;
  EXPECT_FALSE(installer::read_game_credentials(number.dump()));
  // A repeated key is refused instead of letting the first or the last value win.
  EXPECT_FALSE(installer::read_game_credentials(R"({"uuid":"a","uuid":"b","name":"n","accessToken":"t","xuid":"","clientId":"c"})"));
  EXPECT_FALSE(installer::read_game_credentials(R"(["a","b","c","d"])"));
  EXPECT_FALSE(installer::read_game_credentials(R"(["a","b","c","d",5])"));
  EXPECT_FALSE(installer::read_game_credentials("\"text\""));
}

TEST(GameCredentialsReader, FieldTableNamesTheFirstBadField) {
  struct Case {
    const char* key;
    std::string value;
    std::optional<std::string> bad;
  };
  // Pairs around the limits: 16 characters pass for a name and 17 fail, 8192 pass for a token and
  // 8193 fail, 20 digits pass for a xuid and 21 fail. The accented name is within the length
  // limits, so its letters are what is refused. The uuid has to come without hyphens, while a
  // clientId may consist of them.
  const Case cases[] = {
      {"uuid", "01234567-89ab-cdef-0123-456789abcdef", "uuid"},
      {"uuid", std::string(31, 'a') + "g", "uuid"},
      {"name", "ab", "name"},
      {"name", std::string(17, 'a'), "name"},
      {"name", "Hráč", "name"},
      {"name", std::string(16, 'a'), std::nullopt},
      {"accessToken", std::string(15, 'a'), "accessToken"},
      {"accessToken", std::string(8193, 'a'), "accessToken"},
      {"accessToken", std::string(8192, 'a'), std::nullopt},
      {"accessToken", "aaaaaaaaaaaaaaa+", "accessToken"},
      {"xuid", "", std::nullopt},
      {"xuid", std::string(20, '9'), std::nullopt},
      {"xuid", std::string(21, '9'), "xuid"},
      {"xuid", "12a", "xuid"},
      {"clientId", std::string(36, '-'), std::nullopt},
      {"clientId", std::string(35, 'a'), "clientId"},
  };
  for (const auto& c : cases) {
    Json record = good_record();
    record[c.key] = c.value;
    auto credentials = installer::read_game_credentials(record.dump());
    // The reader checks form and type only, so even a bad value must get this far; otherwise the
    // field check would not be tested.
    ASSERT_TRUE(credentials);
    auto bad = installer::invalid_credentials_field(*credentials);
    EXPECT_EQ(bad ? std::optional<std::string>(*bad) : std::nullopt, c.bad) << c.key << "=" << c.value.substr(0, 40);
  }
}

TEST_F(CoreApi, BadFieldGivesTheSessionMessage) {
  Json record = good_record();
  // Readable but too short, so the message is the one for a bad session and not the one for a bad
  // answer.
  record["name"] = "x";
  answer_credentials(Reply::ok(record.dump()));
  auto credentials = fetch();
  ASSERT_FALSE(credentials);
  EXPECT_EQ(credentials.error(), "Neplatná herní relace.");
}

TEST_F(CoreApi, QuickPlayChecksTheGameServerStatus) {
  struct Case {
    std::string address;
    bool fixed;
    Reply status;
    support::Result<std::optional<std::string>> expected;
  };
  const auto online = Reply::ok(R"({"state":"online","minecraftVersion":"26.3","players":3})");
  // A fixed address is taken literally, so surrounding spaces make it invalid; one that is not
  // fixed is trimmed first. The bad addresses get an online answer, so the address alone explains
  // the error. State and version must match exactly as strings: "Online", "26.3 " and the number
  // 26.3 all fail. A 302 with a good body is accepted, whereas 503 is not.
  const Case cases[] = {
      {"play.example.net:25001", true, online, std::optional<std::string>("play.example.net:25001")},
      {"  play.example.net:25001 ", false, online, std::optional<std::string>("play.example.net:25001")},
      {"  play.example.net:25001 ", true, online, support::fail("Neplatná adresa herního serveru.")},
      {"play_example.net:25001", false, online, support::fail("Neplatná adresa herního serveru.")},
      {std::string(257, 'a') + ":25", false, online, support::fail("Neplatná adresa herního serveru.")},
      {"a:1", false, Reply::ok(R"({"state":"Online","minecraftVersion":"26.3"})"),
       support::fail("Herní server není dostupný.")},
      {"a:1", false, Reply::ok(R"({"minecraftVersion":"26.3"})"), support::fail("Herní server není dostupný.")},
      {"a:1", false, Reply::ok(R"({"state":"online","minecraftVersion":"26.3 "})"),
       support::fail("Herní server vyžaduje jinou verzi Minecraftu.")},
      {"a:1", false, Reply::ok(R"({"state":"online","minecraftVersion":26.3})"),
       support::fail("Herní server vyžaduje jinou verzi Minecraftu.")},
      {"a:1", false, Reply::status_only(503), support::fail("Stav serveru nelze ověřit.")},
      {"a:1", false, Reply::ok("{"), support::fail("Stav serveru nelze ověřit.")},
      {"a:1", false, Reply{.status = 302, .body = R"({"state":"online","minecraftVersion":"26.3"})"},
       std::optional<std::string>("a:1")},
  };
  for (const auto& c : cases) {
    // Lives for one round, so the next case starts with its own address.
    auto server = test::scoped_game_server(c.address);
    answer_server(c.status);
    auto address = installer::quick_play_server(*client, "26.3", c.fixed);
    EXPECT_EQ(address, c.expected) << c.address;
  }
}

TEST_F(CoreApi, EmptyDefaultAddressMeansNoQuickPlayAndNoRequest) {
  answer_server(Reply::ok(R"({"state":"online","minecraftVersion":"1.21.1"})"));
  for (const char* address : {"", "  \t "}) {
    auto server = test::scoped_game_server(address);
    auto result = installer::quick_play_server(*client, "1.21.1", false);
    // No address is a success with an empty optional, not an error: the game simply starts without
    // joining a server.
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(*result);
  }
  // The prepared answer would have been accepted, so only the count shows that the server was not
  // asked.
  EXPECT_EQ(core.count("127.0.0.1", server_path), 0u);
}

TEST(DefaultGameServer, BuiltInAddressUsesTheCommunityPort) {
  EXPECT_TRUE(installer::default_game_server().ends_with(":25001"));
}
}  // namespace
