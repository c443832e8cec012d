#pragma once

// simdjson's DOM for readers that skip the Json tree (item plaintexts and their
// sealed wrappers, read thousands at a time at unlock). Only source files
// include this: simdjson's header is large.

#include "core/json_fwd.h"

#include <QByteArrayView>
#include <QString>

#include <simdjson.h>

#include <memory>
#include <optional>
#include <string_view>

namespace tavlik {

// A parsed document. The parser reads a padded copy of the text of its own;
// for a text that may hold secrets, that copy and the parser's unescaped
// strings are zeroed when this goes. Short texts (items, read by the thousand
// at unlock) reuse one parser per thread instead of allocating its buffers
// each time.
class JsonDom {
public:
    explicit JsonDom(QByteArrayView utf8, TextHolds holds = TextHolds::secrets);
    ~JsonDom();
    JsonDom(const JsonDom &) = delete;
    JsonDom &operator=(const JsonDom &) = delete;

    // The root value; nothing when the bytes are not well-formed UTF-8 JSON.
    const std::optional<simdjson::dom::element> &root() const { return root_; }

private:
    simdjson::padded_string text_;
    TextHolds holds_;
    std::unique_ptr<simdjson::dom::parser> own_; // long texts, or the thread's parser is busy
    simdjson::dom::parser *parser_ = nullptr;
    std::optional<simdjson::dom::element> root_;
};

// The Json tree of a DOM value. A repeated member keeps its first position and
// its last value.
Json toJson(simdjson::dom::element element);

// A DOM string as text.
inline QString textOf(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

} // namespace tavlik
