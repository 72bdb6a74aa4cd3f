#pragma once
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>

#include "support/json.hpp"

// Result records written as JSON from one list of their fields. A record type declares the list beside itself, in
// the order its JSON keeps, as a function that argument-dependent lookup finds:
//   constexpr auto record_fields(std::type_identity<Probe>) {
//     return std::tuple{support::Field{"pid", &Probe::pid}, support::Field{"phase", [](const Probe& p) { ... }}};
//   }
// A field reads a data member or calls a function of the record. What the record's JSON says about its keys (the
// command contract) is read from the same list.
namespace support {
template <typename Read>
struct Field {
  const char* key;
  Read read;
};

template <typename T>
concept Record = requires { record_fields(std::type_identity<T>{}); };

// The value an optional field holds when present; any other field's own type.
template <typename T>
struct present_value {
  using type = T;
};
template <typename T>
struct present_value<std::optional<T>> {
  using type = T;
};
template <typename T>
using present_value_t = typename present_value<T>::type;
template <typename T>
inline constexpr bool is_optional = !std::is_same_v<present_value_t<T>, T>;

// The type of the value a field reads from a T.
template <typename T, typename F>
using field_value_t = std::remove_cvref_t<std::invoke_result_t<decltype(F::read), const T&>>;

// Calls visit(key, std::type_identity<Value>{}) for each field of T in order.
template <Record T, typename Visit>
void for_each_field_type(Visit&& visit) {
  std::apply([&](const auto&... field) {
    (visit(field.key, std::type_identity<field_value_t<T, std::remove_cvref_t<decltype(field)>>>{}), ...);
  }, record_fields(std::type_identity<T>{}));
}

template <Record T>
OrderedJson to_json(const T& record);

template <typename Value>
OrderedJson field_json(const Value& value) {
  if constexpr (is_optional<Value>) {
    return value ? field_json(*value) : OrderedJson(nullptr);
  } else if constexpr (Record<Value>) {
    return to_json(value);
  } else {
    return OrderedJson(value);
  }
}

// The record as one JSON object: its keys in declared order, an absent optional value as null, a record inside a
// record as an object.
template <Record T>
OrderedJson to_json(const T& record) {
  OrderedJson json = OrderedJson::object();
  std::apply([&](const auto&... field) { ((json[field.key] = field_json(std::invoke(field.read, record))), ...); },
             record_fields(std::type_identity<T>{}));
  return json;
}
}  // namespace support
