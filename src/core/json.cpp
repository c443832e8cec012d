#include "core/json.h"
#include "core/json_dom.h"

#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <charconv>
#include <string_view>
#include <unordered_map>

namespace tavlik {

namespace {

// (an empty text holds no JSON, and its data may be a null pointer)
simdjson::padded_string paddedCopy(QByteArrayView utf8)
{
    return utf8.isEmpty() ? simdjson::padded_string() : simdjson::padded_string(utf8.data(), size_t(utf8.size()));
}

} // namespace

namespace {

// Texts up to this size share their thread's parser, which keeps buffers for
// this size at most.
constexpr qsizetype kSharedParserLimit = 64 * 1024;

struct SharedParser {
    simdjson::dom::parser parser;
    bool busy = false;
};

thread_local SharedParser sharedParser;

} // namespace

JsonDom::JsonDom(QByteArrayView utf8, TextHolds holds) : text_(paddedCopy(utf8)), holds_(holds)
{
    if (utf8.isEmpty())
        return;
    if (!text_.data()) // (the padded copy allocates without throwing)
        throw std::bad_alloc();
    if (utf8.size() <= kSharedParserLimit && !sharedParser.busy) {
        sharedParser.busy = true;
        parser_ = &sharedParser.parser;
    } else {
        own_ = std::make_unique<simdjson::dom::parser>();
        parser_ = own_.get();
    }
    simdjson::dom::element root;
    if (parser_->parse(text_).get(root) == simdjson::SUCCESS)
        root_ = root;
}

JsonDom::~JsonDom()
{
    if (!parser_)
        return;
    if (holds_ == TextHolds::secrets) {
        sodium_memzero(text_.data(), text_.size());
        // The unescaped strings take at most 5/3 of the text plus the padding
        // (the parser's own bound), within what it allocated for this text.
        if (parser_->doc.string_buf && parser_->doc.capacity() >= text_.size())
            sodium_memzero(parser_->doc.string_buf.get(), 5 * text_.size() / 3 + simdjson::SIMDJSON_PADDING);
    }
    if (parser_ == &sharedParser.parser)
        sharedParser.busy = false;
}

Json toJson(simdjson::dom::element element)
{
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
    case Type::OBJECT: {
        // Members go straight to the end of the ordered map; a hash index
        // finds repeats (first position, last value). Looking each key up in
        // the map itself would cost quadratic time on objects with many
        // members.
        Json object = Json::object();
        auto &members = object.get_ref<Json::object_t &>();
        std::unordered_map<std::string_view, size_t> positions;
        for (const auto field : simdjson::dom::object(element)) {
            const auto [at, added] = positions.try_emplace(field.key, members.size());
            if (added)
                members.emplace_back(std::string(field.key), toJson(field.value));
            else
                (members.begin() + std::ptrdiff_t(at->second))->second = toJson(field.value);
        }
        return object;
    }
    case Type::ARRAY: {
        Json array = Json::array();
        for (const auto item : simdjson::dom::array(element))
            array.push_back(toJson(item));
        return array;
    }
    case Type::STRING: return std::string(std::string_view(element));
    case Type::INT64: {
        const int64_t value = int64_t(element);
        // Like nlohmann's own parser: non-negative integers are unsigned.
        return value >= 0 ? Json(uint64_t(value)) : Json(value);
    }
    case Type::UINT64: return uint64_t(element);
    case Type::DOUBLE: return double(element);
    case Type::BOOL: return bool(element);
    case Type::NULL_VALUE: return nullptr;
    }
    return nullptr;
}

namespace {

// Whether any of the eight bytes of `word` needs escaping (below 0x20, '"'
// or '\\'): long strings (sealed blobs, notes) are scanned a word at a time.
bool wordNeedsEscape(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const auto hasZeroByte = [](uint64_t v) { return (v - ones) & ~v & highs; };
    const uint64_t below = (word - ones * 0x20) & ~word & highs;
    return (below | hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\'))) != 0;
}

} // namespace

void appendJsonString(std::string &out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    size_t plainFrom = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        while (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (wordNeedsEscape(word))
                break;
            i += 8;
        }
        if (i == text.size())
            break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.substr(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.substr(plainFrom));
    out += '"';
}

namespace {

template<typename Integer>
void appendInteger(std::string &out, Integer value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Compact when `indent` is negative; else one member or element per line,
// `indent` spaces deeper than its container, as Json::dump(indent) writes it.
void append(std::string &out, const Json &value, int indent, int depth)
{
    const auto newLine = [&out, indent](int level) {
        if (indent >= 0) {
            out += '\n';
            out.append(size_t(indent) * size_t(level), ' ');
        }
    };
    switch (value.type()) {
    case Json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            newLine(depth + 1);
            appendJsonString(out, key);
            out += indent >= 0 ? ": " : ":";
            append(out, member, indent, depth + 1);
        }
        newLine(depth);
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Json &item : value) {
            if (!first)
                out += ',';
            first = false;
            newLine(depth + 1);
            append(out, item, indent, depth + 1);
        }
        newLine(depth);
        out += ']';
        return;
    }
    case Json::value_t::string: appendJsonString(out, value.get_ref<const std::string &>()); return;
    case Json::value_t::number_integer: appendInteger(out, value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: appendInteger(out, value.get<std::uint64_t>()); return;
    default: out += value.dump(); // floating point, booleans, null, binary
    }
}

} // namespace

std::optional<Json> parseJson(QByteArrayView utf8, TextHolds holds)
{
    const JsonDom dom(utf8, holds);
    if (!dom.root())
        return std::nullopt;
    return toJson(*dom.root());
}

std::string dumpJson(const Json &value, int indent)
{
    std::string out;
    out.reserve(256);
    append(out, value, indent, 0);
    return out;
}

} // namespace tavlik
