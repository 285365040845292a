/*
 * Reads JSON text into Value trees, writes them back as compact text, and converts single values
 * to C++ types with readable errors. parse refuses what the library would let through, then feeds
 * its events to a Builder, which keeps open containers on a stack and hangs each one into its
 * parent when it closes. Copying, destroying and writing a tree use explicit work lists instead of
 * recursion, so depth costs heap and not call stack. The integer readers depend on a rule that
 * both Builder and Value::integer keep: Int holds negative numbers only, and other integers are
 * UInt.
 */
#include "platform/util/json.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace platform::json {

namespace {

// Deeper nesting than this is refused: no legitimate input of this program comes near it, and
// it bounds what one hostile text can make the program build.
constexpr size_t max_depth = 128;

// Builds a Value from nlohmann's SAX events, keeping members in order with duplicates.
class Builder {
  public:
    using Sax = nlohmann::json;
    // The budget covers scalars and containers but not keys. "[1,2]" needs 3 and fails with 2.
    explicit Builder(size_t max_values) : values_left_(max_values) {}

    // Every handler's result tells the library whether to go on; false ends the parse, and
    // sax_parse then returns false as well.
    bool null() { return put(Value{}); }
    bool boolean(bool b) { return put(Value::boolean(b)); }
    bool number_integer(int64_t n) {
        // Only texts with a minus sign arrive here; "-0" is no negative integer, so it is kept
        // as the floating point number it denotes.
        if (n == 0) return put(floating(-0.0));
        Value v;
        v.kind = Value::Kind::Int;
        v.i = n;
        return put(std::move(v));
    }
    bool number_unsigned(uint64_t n) {
        Value v;
        v.kind = Value::Kind::UInt;
        v.u = n;
        return put(std::move(v));
    }
    // Integers that do not fit in 64 bits arrive here too, already turned into doubles by the
    // library.
    bool number_float(double d, const std::string&) { return put(floating(d)); }
    bool string(std::string& s) { return put(Value::string(std::move(s))); }
    bool binary(Sax::binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(size_t) { return open(Value::Kind::Object); }
    // The key waits in key_ until its value is complete; put or open then takes it.
    bool key(std::string& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(Value::Kind::Array); }
    bool end_array() { return close(); }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
        // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
        std::string_view what = e.what();
        // Only the first "] " after the known prefix is cut, so brackets later in the message
        // survive. A message without the prefix is kept whole.
        if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != what.npos) {
            what.remove_prefix(end + 2);
        }
        error_ = what;
        return false;
    }

    Value& root() { return root_; }
    const std::string& error() const { return error_; }

  private:
    // A container still being read. It lives here and not yet in its parent, so nothing points
    // into a vector that may grow.
    struct Frame {
        Value value;
        std::string key;  // the key it takes in its parent, when that is an object
    };

    static Value floating(double d) {
        Value v;
        v.kind = Value::Kind::Float;
        v.f = d;
        return v;
    }

    // Places a finished value: as the root when no container is open, else at the end of the
    // innermost one. Object members are appended without looking for the same key, which is how
    // duplicates survive.
    bool put(Value v) {
        if (!count()) return false;
        if (stack_.empty()) {
            root_ = std::move(v);
        } else if (stack_.back().value.is_array()) {
            stack_.back().value.arr.push_back(std::move(v));
        } else {
            stack_.back().value.obj.emplace_back(std::move(key_), std::move(v));
        }
        return true;
    }

    // Values are counted as they open, containers too, so that a text's size in memory stays
    // in proportion to the budget whatever its shape.
    bool count() {
        if (values_left_ == 0) {
            // The library reports no parse_error when a handler returns false, so this text is
            // what parse hands to the caller.
            error_ = "too many values";
            return false;
        }
        --values_left_;
        return true;
    }

    bool open(Value::Kind kind) {
        if (!count()) return false;
        // The stack holds the containers already open, so 128 nested ones are accepted and the
        // 129th is refused.
        if (stack_.size() >= max_depth) {
            error_ = "recursion limit exceeded";
            return false;
        }
        Frame f;
        f.value.kind = kind;
        // Keys inside the new container will overwrite key_, so its own key is set aside until
        // close.
        f.key = std::move(key_);
        stack_.push_back(std::move(f));
        return true;
    }

    // Restores the container's key before handing it to put. For {"a":[1]} the array sets "a"
    // aside when it opens, takes 1, and on closing is stored in the object under "a".
    bool close() {
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        key_ = std::move(f.key);
        // Because put counts once more, giving one back first keeps each container at a cost of
        // one and means that closing can never exhaust the budget.
        ++values_left_;  // counted when it opened
        return put(std::move(f.value));
    }

    size_t values_left_;
    Value root_;
    std::vector<Frame> stack_;
    std::string key_;
    std::string error_;
};

// A double in messages: the shortest digits that read back to the same
// number, written out in full without an exponent.
std::string display_float(double d) {
    // NaN is the only value unequal to itself.
    if (d != d) return "NaN";
    if (d == std::numeric_limits<double>::infinity()) return "inf";
    if (d == -std::numeric_limits<double>::infinity()) return "-inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, res.ptr - buf);  // "-1.2345e-07"
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    // The digits without their point: 1500.5 is "1.5005e+03" in scientific form and leaves "15005"
    // with exponent 3.
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exp = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars accepts a minus sign but no plus sign, so the plus has to go first.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    if (exp < 0) {
        out += "0.";
        // With exponent -7 six zeros follow the point, so 1.2345e-07 becomes 0.00000012345.
        out.append(static_cast<size_t>(-exp - 1), '0');
        out += digits;
    } else {
        // An exponent of 3 means four digits before the point: "15005" is split into "1500.5",
        // while a shorter "15" is filled up with zeros to "1500".
        size_t int_len = static_cast<size_t>(exp) + 1;
        if (digits.size() <= int_len) {
            out += digits;
            out.append(int_len - digits.size(), '0');
        } else {
            out += digits.substr(0, int_len);
            out += '.';
            out += digits.substr(int_len);
        }
    }
    return out;
}

// A float as the messages show it: always with a decimal point ("2.0").
std::string message_float(double d) {
    std::string s = display_float(d);
    // NaN and the infinities are left as words; only finite numbers get the ".0".
    bool finite = d == d && d != std::numeric_limits<double>::infinity() &&
                  d != -std::numeric_limits<double>::infinity();
    if (finite && s.find('.') == std::string::npos) s += ".0";
    return s;
}

void append_hex_escape(std::string& out, unsigned cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
    out += buf;
}

// A string as a debug print shows it: in double quotes, with quote, backslash and control
// characters escaped. Other characters stay as they are.
std::string debug_string(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7f) {
            // Reached only by control characters without a short form above, and by 0x7f.
            append_hex_escape(out, c);
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            // U+0080..U+009F, the second block of control characters.
            append_hex_escape(out, static_cast<unsigned char>(s[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string position_error(std::string_view text, size_t at, std::string_view what) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           ": " + std::string(what);
}

// Arrays and objects add nothing here; write_to handles them before it gets this far.
void write_scalar(std::string& out, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            out += "null";
            break;
        case Value::Kind::Bool:
            out += v.b ? "true" : "false";
            break;
        case Value::Kind::Int:
            out += std::to_string(v.i);
            break;
        case Value::Kind::UInt:
            out += std::to_string(v.u);
            break;
        case Value::Kind::Float: {
            if (v.f != v.f || v.f == std::numeric_limits<double>::infinity() ||
                v.f == -std::numeric_limits<double>::infinity()) {
                out += "null";  // JSON has no such numbers
                break;
            }
            char buf[64];
            // Gives the shortest text that reads back to the same double, with an exponent where
            // that is shorter. So 2.0 comes out as "2" and gets its ".0" below, while "1e+30"
            // already reads as a float.
            auto res = std::to_chars(buf, buf + sizeof buf, v.f);
            std::string_view text(buf, res.ptr - buf);
            out += text;
            // Keep it a float when read back.
            if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
            break;
        }
        case Value::Kind::String:
            out += quote(v.s);
            break;
        case Value::Kind::Array:
        case Value::Kind::Object:
            break;
    }
}

// Depth first with a stack of its own: each open array or object and the next element to write.
void write_to(std::string& out, const Value& root) {
    // Points into the tree being written, which must not change meanwhile.
    struct Open {
        const Value* value;
        size_t next;
    };
    std::vector<Open> open;
    auto begin = [&](const Value& v) {
        if (v.is_array() || v.is_object()) {
            out += v.is_array() ? '[' : '{';
            open.push_back({&v, 0});
        } else {
            write_scalar(out, v);
        }
    };
    begin(root);
    while (!open.empty()) {
        // Refers to the tree and not to the stack entry, so it stays valid when begin pushes and
        // the stack reallocates. For the same reason next is advanced before begin runs.
        const Value& v = *open.back().value;
        size_t i = open.back().next++;
        // An index equal to the size means all elements are written. An empty container gets here
        // on its first turn and becomes [] or {}.
        if (i == (v.is_array() ? v.arr.size() : v.obj.size())) {
            out += v.is_array() ? ']' : '}';
            open.pop_back();
            continue;
        }
        if (i) out += ',';
        if (v.is_array()) {
            begin(v.arr[i]);
        } else {
            out += quote(v.obj[i].first);
            out += ':';
            begin(v.obj[i].second);
        }
    }
}

}  // namespace

namespace {

// Copies the scalars and the keys of other into out, with one null element for each element of
// other, and returns how many elements that is.
size_t copy_level(const Value& other, Value& out) {
    out.kind = other.kind;
    out.b = other.b;
    out.i = other.i;
    out.u = other.u;
    out.f = other.f;
    out.s = other.s;
    // Sets the final sizes at once; the copy constructor keeps pointers to these elements, so none
    // may be added later.
    out.arr.resize(other.arr.size());
    out.obj.reserve(other.obj.size());
    for (const auto& [key, value] : other.obj) out.obj.emplace_back(key, Value{});
    return other.arr.size() + other.obj.size();
}

}  // namespace

// Copies level by level from a work list. The order in which entries are taken does not matter,
// because each one already knows its destination.
Value::Value(const Value& other) {
    // The containers are sized before their elements are filled, so the places stay put.
    std::vector<std::pair<const Value*, Value*>> pending{{&other, this}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        if (copy_level(*from, *to) == 0) continue;
        for (size_t k = 0; k < from->arr.size(); ++k) {
            pending.emplace_back(&from->arr[k], &to->arr[k]);
        }
        for (size_t k = 0; k < from->obj.size(); ++k) {
            pending.emplace_back(&from->obj[k].second, &to->obj[k].second);
        }
    }
}

Value& Value::operator=(const Value& other) {
    // The copy is complete before anything of this value is given up. A failed allocation leaves
    // it unchanged, and assigning a value's own descendant to it works.
    if (this != &other) *this = Value(other);
    return *this;
}

Value::~Value() {
    // Leaves skip the work below, and so do values already emptied by take_children, which is what
    // stops destructors from nesting.
    if (arr.empty() && obj.empty()) return;
    // Children with children of their own are moved out before they die, so that every value
    // dies with no grandchildren and no destructor reaches deeper than one level.
    std::vector<Value> pending;
    auto take_children = [&pending](Value& v) {
        auto take = [&pending](Value& child) {
            if (!child.arr.empty() || !child.obj.empty()) pending.push_back(std::move(child));
        };
        for (Value& e : v.arr) take(e);
        for (Member& m : v.obj) take(m.second);
        // What is left in the containers now is leaves and moved-out shells, so clearing them goes
        // no deeper.
        v.arr.clear();
        v.obj.clear();
    };
    take_children(*this);
    while (!pending.empty()) {
        Value v = std::move(pending.back());
        pending.pop_back();
        // Empties v before it dies at the end of this turn; its nested children wait in pending.
        // For [[[1]]] the two inner arrays are handled one after the other.
        take_children(v);
    }
}

// Searches in order, so the first of several equal keys wins: {"a":1,"a":2} gives 1. Values
// without members give null. The pointer is valid only as long as this value's members stay in
// place.
const Value* Value::find(std::string_view key) const {
    for (const auto& [k, v] : obj) {
        if (k == key) return &v;
    }
    return nullptr;
}

Value Value::boolean(bool v) {
    Value out;
    out.kind = Kind::Bool;
    out.b = v;
    return out;
}

Value Value::string(std::string v) {
    Value out;
    out.kind = Kind::String;
    out.s = std::move(v);
    return out;
}

// Chooses the kind as the parser does, so a built 5 and a parsed 5 are both UInt and the integer
// readers treat them alike.
Value Value::integer(int64_t v) {
    Value out;
    if (v < 0) {
        out.kind = Kind::Int;
        out.i = v;
    } else {
        out.kind = Kind::UInt;
        out.u = static_cast<uint64_t>(v);
    }
    return out;
}

Value Value::array(std::vector<Value> v) {
    Value out;
    out.kind = Kind::Array;
    out.arr = std::move(v);
    return out;
}

// Members keep the given order, and equal keys are not merged.
Value Value::object(std::vector<Member> v) {
    Value out;
    out.kind = Kind::Object;
    out.obj = std::move(v);
    return out;
}

// The largest size_t serves as no practical limit on the number of values; the depth limit still
// applies.
Result<Value> parse(std::string_view text) {
    return parse(text, std::numeric_limits<size_t>::max());
}

Result<Value> parse(std::string_view text, size_t max_values) {
    // nlohmann skips a leading byte-order mark; a strict reader must not.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return err(position_error(text, 0, "byte-order mark before the value"));
    }
    // nlohmann takes a NUL byte for the end of the input and would ignore what follows it; no
    // JSON text holds one, in a string or outside.
    if (size_t nul = text.find('\0'); nul != text.npos) {
        return err(position_error(text, nul, "NUL byte in JSON text"));
    }
    Builder builder(max_values);
    // Strict makes any text after the first complete value an error instead of leaving it unread.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                        nlohmann::json::input_format_t::json, /*strict=*/true,
                                        /*ignore_comments=*/false);
    // The fallback covers a handler that stops the parse without setting a message, as binary
    // does.
    if (!ok) return err(builder.error().empty() ? "invalid JSON" : builder.error());
    return std::move(builder.root());
}

// Puts no blanks between tokens, and writes members in stored order, duplicates included.
std::string write(const Value& v) {
    std::string out;
    write_to(out, v);
    return out;
}

// Escapes only what JSON demands. Bytes from 0x80 up are copied unchecked, so the output is valid
// UTF-8 only if the input is.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for less
        // than 0x20.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

// Describes the value found, for the "invalid type" and "invalid value" messages. Scalars are
// shown with their content, containers only by kind, so a message does not grow with a whole tree.
std::string unexpected(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null:
            return "unit value";
        case Value::Kind::Bool:
            return std::string("boolean `") + (v.b ? "true" : "false") + "`";
        case Value::Kind::Int:
            return "integer `" + std::to_string(v.i) + "`";
        case Value::Kind::UInt:
            return "integer `" + std::to_string(v.u) + "`";
        case Value::Kind::Float:
            return "floating point `" + message_float(v.f) + "`";
        case Value::Kind::String:
            return "string " + debug_string(v.s);
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
    }
    return "unit value";
}

// For a value of the wrong kind, whereas invalid_value is for the right kind outside the permitted
// range.
std::string invalid_type(const Value& v, std::string_view expected) {
    return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& v, std::string_view expected) {
    return "invalid value: " + unexpected(v) + ", expected " + std::string(expected);
}

std::string duplicate_field(std::string_view key) {
    return "duplicate field `" + std::string(key) + "`";
}

std::string missing_field(std::string_view key) {
    return "missing field `" + std::string(key) + "`";
}

std::string invalid_length(size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// Can serve as the expected text of invalid_length: "Point" and 2 fields with a length of 3 give
// "invalid length 3, expected Point with 2 elements".
std::string record_length_expected(std::string_view name, size_t fields) {
    return std::string(name) + " with " + std::to_string(fields) +
           (fields == 1 ? " element" : " elements");
}

// Converts nothing: 0, 1 and "true" are all refused.
Result<bool> as_bool(const Value& v) {
    if (!v.is_bool()) return err(invalid_type(v, "a boolean"));
    return v.b;
}

Result<std::string> as_string(const Value& v) {
    if (!v.is_string()) return err(invalid_type(v, "a string"));
    return v.s;
}

// The first element that is not a string ends the reading; the error describes that element but
// not its index.
Result<std::vector<std::string>> as_string_list(const Value& v) {
    if (!v.is_array()) return err(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.arr.size());
    for (const Value& e : v.arr) {
        auto s = as_string(e);
        if (!s) return err(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

Result<uint32_t> as_u32(const Value& v) {
    if (v.kind == Value::Kind::UInt) {
        if (v.u > std::numeric_limits<uint32_t>::max()) return err(invalid_value(v, "u32"));
        return static_cast<uint32_t>(v.u);
    }
    // Int means negative, so this is an integer out of range and not a wrong type: -1 is an
    // invalid value, while 1.0 is an invalid type even though it is whole.
    if (v.kind == Value::Kind::Int) return err(invalid_value(v, "u32"));
    return err(invalid_type(v, "u32"));
}

Result<int32_t> as_i32(const Value& v) {
    if (v.kind == Value::Kind::UInt) {
        // The limit is widened to uint64_t so that both sides are unsigned; 2147483648 is the
        // first number refused.
        if (v.u > uint64_t(std::numeric_limits<int32_t>::max()))
            return err(invalid_value(v, "i32"));
        return static_cast<int32_t>(v.u);
    }
    if (v.kind == Value::Kind::Int) {
        // Only the lower bound needs a test, because an Int is negative.
        if (v.i < std::numeric_limits<int32_t>::min()) return err(invalid_value(v, "i32"));
        return static_cast<int32_t>(v.i);
    }
    return err(invalid_type(v, "i32"));
}

namespace {
// Shared by the read_into overloads. On an error out keeps its old value, so a default set
// beforehand survives.
template <class T>
Result<void> assign(Result<T> r, T& out) {
    if (!r) return err(r.error());
    out = std::move(*r);
    return {};
}
}  // namespace

// The overload, and with it the accepted JSON kind, is chosen by the type of out.
Result<void> read_into(const Value& v, bool& out) {
    return assign(as_bool(v), out);
}
Result<void> read_into(const Value& v, std::string& out) {
    return assign(as_string(v), out);
}
Result<void> read_into(const Value& v, std::vector<std::string>& out) {
    return assign(as_string_list(v), out);
}
Result<void> read_into(const Value& v, uint32_t& out) {
    return assign(as_u32(v), out);
}
Result<void> read_into(const Value& v, int32_t& out) {
    return assign(as_i32(v), out);
}
// Null is accepted and clears out, while any other non-boolean is an error that leaves out as it
// was.
Result<void> read_into(const Value& v, std::optional<bool>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    auto b = as_bool(v);
    if (!b) return err(b.error());
    out = *b;
    return {};
}

}  // namespace platform::json
