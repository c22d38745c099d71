/*
 * Turns stored codes into one of two feed documents. Callers run the codes through FeedItems first
 * and hand the result to a writer; the writers neither filter nor sort, they keep the order given.
 * Both take ids, titles, summaries and dates from the same helpers, so a code reads the same in
 * either format. The helpers return text without markup escaping, which is applied once on output:
 * by AppendXmlText for Atom, by the JSON library's dump for JSON Feed. No state is kept between
 * calls.
 */
#include "server/FeedWriter.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "server/CodeJson.h"

namespace server {
namespace {

using nlohmann::ordered_json;

// A code is expired from the very instant of its expiry: with an expiry of 17:00:00 it is live at
// 16:59:59 and gone at 17:00:00. A code without an expiry is never expired.
bool Expired(const StoredCode& code, common::DateTime now) {
    return code.fields.expiry && *code.fields.expiry <= now;
}

// One line a person reads: what the code gives, where, and until when.
std::string Summary(const CodeFields& fields) {
    const std::string until = fields.expiry ? "Expires " + common::FormatDateText(*fields.expiry) + " UTC."
                                            : std::string("Never expires.");
    return fmt::format("{}: {} on {} for {}. {}", fields.code, fields.reward, fields.platform, fields.game,
                       until);
}

std::string Title(const CodeFields& fields) {
    return fmt::format("{} ({})", fields.reward, fields.game);
}

// A code text as part of an IRI: unreserved characters as they are, every other byte escaped.
std::string IriSegment(std::string_view text) {
    std::string out;
    // Reading bytes as unsigned keeps those from 0x80 up non-negative, as isalnum requires, and
    // makes the escape below exactly two hex digits.
    for (const unsigned char c : text) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Escapes byte by byte, so a UTF-8 character becomes several escapes: "AB 1/é" gives
            // "AB%201%2F%C3%A9".
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Built from the code's text, not its database id, so a changed reward or expiry leaves the item's
// id alone, while a changed code text makes it a new item to feed readers.
std::string ItemId(const FeedInfo& info, const CodeFields& fields) {
    return info.idPrefix + "code/" + IriSegment(fields.code);
}

// Appends `text` as XML character data or attribute value. Characters XML 1.0 does not allow (the
// C0 controls but tab, line feed and carriage return) and invalid UTF-8 become U+FFFD, so one bad
// stored text cannot make the whole feed unreadable.
void AppendXmlText(std::string& out, std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&apos;";
                    break;
                case '\t':
                case '\n':
                case '\r':
                    out += static_cast<char>(c);
                    break;
                default:
                    // Reached by the ASCII bytes not handled above; DEL is replaced along with the
                    // remaining C0 controls.
                    if (c < 0x20 || c == 0x7F) {
                        out += kReplacement;
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        // A multi-byte sequence: check its length, continuation bytes and range before copying it.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // The length test must come before the loop, which reads text[i + k] without a check of
        // its own.
        bool valid = length != 0 && c <= 0xF4 && i + length <= text.size();
        // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4. For E2 82 AC the point grows from 0x2 to 0x82 to 0x20AC, the euro sign.
        char32_t point = valid ? (c & (0x7F >> length)) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        // Well-formed bits can still be refused: overlong forms (E0 80 80), points past 0x10FFFF
        // (F4 90 80 80), surrogates, and U+FFFE and U+FFFF, which XML 1.0 excludes.
        valid = valid && !(length == 3 && point < 0x800) &&
                !(length == 4 && (point < 0x10000 || point > 0x10FFFF)) &&
                !(point >= 0xD800 && point <= 0xDFFF) && point != 0xFFFE && point != 0xFFFF;
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only one byte is skipped, so a valid character right after a broken one is still
            // found. A cut-off E2 82 yields two replacements, one per byte.
            out += kReplacement;
            ++i;
        }
    }
}

// Only `text` is escaped; `name` and `indent` go out as given and must already be valid markup.
void AppendElement(std::string& out, std::string_view indent, std::string_view name, std::string_view text) {
    out += indent;
    out += '<';
    out += name;
    out += '>';
    AppendXmlText(out, text);
    out += "</";
    out += name;
    out += ">\n";
}

void AppendCategory(std::string& out, std::string_view term) {
    out += "    <category term=\"";
    AppendXmlText(out, term);
    out += "\"/>\n";
}

// The latest discovery among the items: the feed's own date, since a feed changes when a code is
// found. An empty feed has the Unix epoch.
std::string FeedUpdated(const std::vector<StoredCode>& items) {
    common::DateTime latest =
        common::DateTime(std::chrono::duration_cast<common::Ticks>(std::chrono::seconds(0)));
    for (const auto& item : items) {
        // Looks at every item, so it does not depend on their order.
        latest = std::max(latest, item.fields.discovery);
    }
    return Rfc3339(latest);
}

}  // namespace

std::string Rfc3339(common::DateTime time) {
    // Flooring to whole seconds keeps %S from printing a fraction: 17:00:00.9 becomes "17:00:00Z".
    // The Z is a literal, so `time` must already be UTC.
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", std::chrono::floor<std::chrono::seconds>(time));
}

std::vector<StoredCode> FeedItems(std::vector<StoredCode> codes, const FeedFilter& filter,
                                  common::DateTime now) {
    // Works on the function's own copy of the list. An unset filter field lets every code pass
    // that test.
    std::erase_if(codes, [&](const StoredCode& code) {
        return (filter.game && code.fields.game != *filter.game) ||
               (filter.platform && code.fields.platform != *filter.platform) ||
               (filter.liveOnly && Expired(code, now));
    });
    std::sort(codes.begin(), codes.end(), [](const StoredCode& a, const StoredCode& b) {
        if (a.fields.discovery != b.fields.discovery) {
            return a.fields.discovery > b.fields.discovery;
        }
        // std::sort is not stable; the id settles equal discovery times, so the same codes come
        // out in the same order each time.
        return a.id > b.id;
    });
    return codes;
}

std::string WriteJsonFeed(const std::vector<StoredCode>& items, const FeedInfo& info) {
    ordered_json feed;
    feed["version"] = "https://jsonfeed.org/version/1.1";
    feed["title"] = info.title;
    if (!info.selfUrl.empty()) {
        feed["feed_url"] = info.selfUrl;
    }
    // The explicit array() keeps this a list even with one author, since braces around a name and
    // value pair build an object.
    feed["authors"] = ordered_json::array({ordered_json{{"name", info.author}}});
    ordered_json list = ordered_json::array();
    for (const auto& item : items) {
        const CodeFields& f = item.fields;
        ordered_json entry;
        entry["id"] = ItemId(info, f);
        entry["title"] = Title(f);
        entry["content_text"] = Summary(f);
        entry["date_published"] = Rfc3339(f.discovery);
        entry["tags"] = ordered_json::array({f.game, f.platform});
        // The record itself, for programs: the same texts and date forms as the code list.
        ordered_json record = CodeBody(f);
        // Set after CodeBody, so this date form replaces any value already under the key. A code
        // that never expires has null here, not a missing key.
        record["expires"] = f.expiry ? ordered_json(Rfc3339(*f.expiry)) : ordered_json();
        // JSON Feed reserves keys with a leading underscore for extensions, which other readers
        // ignore.
        entry["_keyfinch"] = std::move(record);
        list.push_back(std::move(entry));
    }
    feed["items"] = std::move(list);
    // Compact output with non-ASCII text left as UTF-8. The replace handler turns invalid UTF-8
    // into U+FFFD; the default one would throw and lose the whole feed over one bad text.
    return feed.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string WriteAtomFeed(const std::vector<StoredCode>& items, const FeedInfo& info) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\n";
    // Cannot equal an item's id, since those continue with "code/" after the prefix.
    AppendElement(out, "  ", "id", info.idPrefix + "codes");
    AppendElement(out, "  ", "title", info.title);
    AppendElement(out, "  ", "updated", FeedUpdated(items));
    out += "  <author>\n";
    AppendElement(out, "    ", "name", info.author);
    out += "  </author>\n";
    if (!info.selfUrl.empty()) {
        out += "  <link rel=\"self\" type=\"application/atom+xml\" href=\"";
        AppendXmlText(out, info.selfUrl);
        out += "\"/>\n";
    }
    for (const auto& item : items) {
        const CodeFields& f = item.fields;
        out += "  <entry>\n";
        AppendElement(out, "    ", "id", ItemId(info, f));
        AppendElement(out, "    ", "title", Title(f));
        AppendElement(out, "    ", "updated", Rfc3339(f.discovery));
        AppendElement(out, "    ", "published", Rfc3339(f.discovery));
        AppendCategory(out, f.game);
        AppendCategory(out, f.platform);
        // Written by hand because AppendElement has no way to add an attribute; the summary
        // therefore needs its own AppendXmlText call.
        out += "    <content type=\"text\">";
        AppendXmlText(out, Summary(f));
        out += "</content>\n  </entry>\n";
    }
    out += "</feed>\n";
    return out;
}

}  // namespace server
