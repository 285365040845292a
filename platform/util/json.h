#pragma once
// Strict JSON: one reading layer for everything the program reads from outside (command
// arguments, records, files). It keeps members in document order with duplicates, tells
// integers from floats, and produces the exact error texts that pages and files see.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/util/result.h"

namespace platform::json {

struct Value;
using Member = std::pair<std::string, Value>;

// Copying, destroying and writing a value take no stack in proportion to its depth, so any value
// the program builds, however deeply nested, is safe to keep and to send.
struct Value {
    enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool b = false;
    int64_t i = 0;   // Kind::Int: negative integers
    uint64_t u = 0;  // Kind::UInt: non-negative integers
    double f = 0;    // Kind::Float: numbers written with a fraction or exponent, -0, and
                     // integers beyond 64 bits
    std::string s;
    std::vector<Value> arr;
    std::vector<Member> obj;  // document order, duplicate keys kept

    Value();
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    bool is_null() const { return kind == Kind::Null; }
    bool is_bool() const { return kind == Kind::Bool; }
    bool is_string() const { return kind == Kind::String; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_number() const {
        return kind == Kind::Int || kind == Kind::UInt || kind == Kind::Float;
    }
    // First member with this key, or nullptr.
    const Value* find(std::string_view key) const;

    static Value null() { return {}; }
    static Value boolean(bool v);
    static Value string(std::string v);
    static Value integer(int64_t v);
    static Value array(std::vector<Value> v);
    static Value object(std::vector<Member> v);
};

inline Value::Value() = default;
inline Value::Value(Value&& other) noexcept = default;
inline Value& Value::operator=(Value&& other) noexcept = default;

// Exactly one JSON value, JSON whitespace around it allowed, nothing else (no byte-order mark,
// no trailing text, no NUL byte). Nesting deeper than 128 arrays and objects is refused. The
// error names what was wrong and where.
Result<Value> parse(std::string_view text);
// The same, refused with "too many values" when the text holds more than max_values values
// (every array, object, member value and element counts): what reads outside input with it
// builds no more than that many, however small each one is written.
Result<Value> parse(std::string_view text, size_t max_values);

// Compact serialisation, members in their order; any depth.
std::string write(const Value& v);

// A JSON string literal: quote and backslash escaped, control characters as \b \t \n \f \r or
// \u00xx (lower-case hex), everything else as its UTF-8 bytes.
std::string quote(std::string_view s);

// The reader's messages. What was found: "integer `5`", "floating point `1.5`", "boolean
// `true`", "string \"x\"", "unit value", "sequence", "map".
std::string unexpected(const Value& v);
// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Value& v, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(const Value& v, std::string_view expected);
// "duplicate field `{key}`"
std::string duplicate_field(std::string_view key);
// "missing field `{key}`"
std::string missing_field(std::string_view key);
// "invalid length {n}, expected {expected}"
std::string invalid_length(size_t n, std::string_view expected);

// Typed reads of one value, with the messages above.
Result<bool> as_bool(const Value& v);                             // expected "a boolean"
Result<std::string> as_string(const Value& v);                    // expected "a string"
Result<std::vector<std::string>> as_string_list(const Value& v);  // expected "a sequence"
Result<uint32_t> as_u32(const Value& v);  // an integer without fraction or exponent, 0..2^32-1
Result<int32_t> as_i32(const Value& v);   // the same, -2^31..2^31-1

// The same reads into a place, so that one record field table can use them all.
Result<void> read_into(const Value& v, bool& out);
Result<void> read_into(const Value& v, std::string& out);
Result<void> read_into(const Value& v, std::vector<std::string>& out);
Result<void> read_into(const Value& v, uint32_t& out);
Result<void> read_into(const Value& v, int32_t& out);
Result<void> read_into(const Value& v, std::optional<bool>& out);  // null reads as none

// Records: a table of fields, each with its key and a closure that reads its value into the
// record. One reader serves every record of the program, in object and array form.

template <class T>
struct Field {
    std::string_view key;
    bool required = false;  // missing key or array element is refused, never defaulted
    std::function<Result<void>(const Value&, T&)> read;
};

// A field stored in a member of the record, read with the matching read_into.
template <class T, class M>
Field<T> member(std::string_view key, M T::*place, bool required = false) {
    return {key, required, [place](const Value& v, T& rec) { return read_into(v, rec.*place); }};
}

// What an array with fewer elements than fields means.
enum class ShortArray {
    Defaults,  // the missing trailing fields keep their defaults (required ones are refused)
    Refused,   // refused whatever the fields are
};

template <class T>
struct Record {
    std::string_view name;  // as the messages name it: "struct Settings"
    std::vector<Field<T>> fields;
    ShortArray short_array = ShortArray::Defaults;
};

// Reads a record from v, starting from defaults. The first fault ends the reading:
// - object: a key matching a field (exactly, after unescaping) is read into it, a field named
//   twice gives "duplicate field `key`", other keys are skipped; then each required field that
//   was absent gives "missing field `key`";
// - array: element i is read into field i; an array that runs out at a required field, or at
//   any field when short arrays are refused, gives "invalid length I, expected NAME with M
//   elements" (I the index of that field); extra elements give "invalid length N, expected
//   fewer elements in array" (N the array's length);
// - anything else: "invalid type: ..., expected NAME".
template <class T>
Result<T> read_record(const Value& v, const Record<T>& record, T defaults = T{});

// ---- implementation ----

// "NAME with M elements" (or "with 1 element").
std::string record_length_expected(std::string_view name, size_t fields);

template <class T>
Result<T> read_record(const Value& v, const Record<T>& record, T defaults) {
    const auto& fields = record.fields;
    T out = std::move(defaults);
    if (v.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (const auto& [key, value] : v.obj) {
            size_t i = 0;
            while (i < fields.size() && fields[i].key != key) ++i;
            if (i == fields.size()) continue;
            if (seen[i]) return Error{duplicate_field(key)};
            seen[i] = true;
            if (auto r = fields[i].read(value, out); !r) return Error{r.error()};
        }
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) return Error{missing_field(fields[i].key)};
        }
        return out;
    }
    if (v.is_array()) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i >= v.arr.size()) {
                if (fields[i].required || record.short_array == ShortArray::Refused) {
                    return Error{
                        invalid_length(i, record_length_expected(record.name, fields.size()))};
                }
                continue;
            }
            if (auto r = fields[i].read(v.arr[i], out); !r) return Error{r.error()};
        }
        if (v.arr.size() > fields.size()) {
            return Error{invalid_length(v.arr.size(), "fewer elements in array")};
        }
        return out;
    }
    return Error{invalid_type(v, record.name)};
}

}  // namespace platform::json
