/*
 * Reduces a Fabric profile to one canonical text and hashes that, so whitespace, member order and
 * the two top-level time members do not affect the digest. The text is read twice: once by the
 * strict reader, which decides whether it is acceptable, and once through SAX events that build a
 * tree of Node values. Scalars enter the tree already in output form, so writing it only has to
 * sort members and join the pieces.
 */
#include "installer/metadata/profile_digest.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "support/digest.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace installer {
namespace {
// A JSON value that keeps every scalar as its output text: integers in plain decimal, other numbers in the
// shortest form that reads back the same value.
struct Node {
  enum class Kind { scalar, object, array } kind = Kind::scalar;
  // Used by scalars only; a string's text already has its quotes and escapes.
  std::string text;
  // Kept in document order; write sorts pointers to them and leaves the tree as it is.
  std::vector<std::pair<std::string, Node>> members;
  std::vector<Node> items;
};

void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // The unsigned type matters: as negative chars, UTF-8 bytes from 0x80 up would pass the test
  // below 0x20 and be escaped instead of copied.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Builds the Node tree; the caller has already read the document with the strict reader, so duplicates and
// depth are not a concern here.
class TreeBuilder : public nlohmann::json_sax<support::Json> {
 public:
  Node root;

  bool null() override { return scalar("null"); }
  bool boolean(bool value) override { return scalar(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return scalar(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(std::to_string(value)); }
  // The source token is ignored and the parsed value printed again, so 1.50 and 1.5 both become
  // 1.5.
  bool number_float(number_float_t value, const string_t&) override { return scalar(support::Json(value).dump()); }
  bool string(string_t& value) override {
    std::string text;
    append_string(text, value);
    return scalar(std::move(text));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Node::Kind::object); }
  bool key(string_t& name) override {
    pending_key_ = name;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // The containers still being read, outermost first. The pointers stay valid because a parent's
  // vector grows only when its next child is placed, and by then the earlier children are closed
  // and off this stack.
  std::vector<Node*> open_;
  // One slot is enough for any nesting: a nested container takes its own key in place() before its
  // first inner key arrives.
  std::string pending_key_;

  // Makes the slot for the next value: the root when nothing is open, otherwise a new member under
  // the pending key or a new array item.
  Node& place() {
    if (open_.empty()) return root;
    Node& parent = *open_.back();
    if (parent.kind == Node::Kind::object) {
      parent.members.emplace_back(std::move(pending_key_), Node{});
      return parent.members.back().second;
    }
    parent.items.emplace_back();
    return parent.items.back();
  }
  bool scalar(std::string text) {
    place().text = std::move(text);
    return true;
  }
  bool open(Node::Kind kind) {
    Node& node = place();
    node.kind = kind;
    open_.push_back(&node);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }
};

void write(const Node& node, std::string& out) {
  switch (node.kind) {
    case Node::Kind::scalar: out += node.text; return;
    case Node::Kind::array:
      out += '[';
      for (std::size_t i = 0; i < node.items.size(); ++i) {
        if (i) out += ',';
        write(node.items[i], out);
      }
      out += ']';
      return;
    case Node::Kind::object: {
      std::vector<const std::pair<std::string, Node>*> sorted;
      for (const auto& member : node.members) sorted.push_back(&member);
      // std::string compares as unsigned bytes, which is the byte order of the keys.
      std::ranges::sort(sorted, [](auto* a, auto* b) { return a->first < b->first; });
      out += '{';
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i) out += ',';
        append_string(out, sorted[i]->first);
        out += ':';
        write(sorted[i]->second, out);
      }
      out += '}';
      return;
    }
  }
}
}  // namespace

support::Result<std::string> normalised_profile(std::string_view text) {
  auto checked = TRY(support::parse_json(text));
  if (!checked.is_object()) return support::fail("Invalid Fabric profile");
  TreeBuilder builder;
  // Runs only after the strict check above, because this second pass would keep repeated keys as
  // separate members.
  if (!support::Json::sax_parse(text, &builder)) return support::fail("Invalid Fabric profile");
  // Only the root's members are filtered; a nested "time" stays and counts towards the digest. For
  // example, {"time":1,"b":2,"a":1.50} ends as {"a":1.5,"b":2}.
  std::erase_if(builder.root.members,
                [](const auto& member) { return member.first == "time" || member.first == "releaseTime"; });
  std::string out;
  write(builder.root, out);
  return out;
}

support::Result<std::string> normalised_profile_sha256(std::string_view text) {
  auto normal = TRY(normalised_profile(text));
  return support::sha256_hex(normal);
}
}  // namespace installer
