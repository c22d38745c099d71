// The public feeds as a feed reader sees them: the Atom document is parsed by a real XML parser
// and checked for the elements RFC 4287 requires, and stored texts that are not plain survive.
#include "server/FeedWriter.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace {

using server::CodeFields;
using server::StoredCode;

// The text must parse, since the result is dereferenced unchecked. The day comes first:
// "05/03/2021 10:00:00" is 5 March, which the feeds below give as 2021-03-05T10:00:00Z.
common::DateTime At(const char* text) {
    return *common::ParseDateText(text);
}

// Takes the game before the platform, while CodeFields is filled in the order code, reward,
// platform, game; swapping two of these strings would still compile. Leaving out the expiry makes
// a code that never expires.
StoredCode Code(int id, std::string code, std::string game, std::string platform, const char* discovery,
                std::optional<common::DateTime> expiry = std::nullopt, std::string reward = "3 Golden Keys") {
    return StoredCode{id, CodeFields{std::move(code), std::move(reward), std::move(platform), std::move(game),
                                     At(discovery), expiry}};
}

// The ids deliberately don't follow the discovery dates (1, 5 and 3 March), so newest first gives
// 2, 3, 1. The tests below rely on that order when they index into a feed.
const std::vector<StoredCode> kCodes{
    Code(1, "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA", "Borderlands 3", "Universal", "01/03/2021 10:00:00"),
    Code(2, "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB", "Borderlands 2", "PC", "05/03/2021 10:00:00",
         At("06/03/2021 10:00:00")),
    Code(3, "CCCCC-CCCCC-CCCCC-CCCCC-CCCCC", "Borderlands 2", "Universal", "03/03/2021 10:00:00",
         At("31/12/2030 00:00:00")),
};

// Keeps the order of the codes, so comparing the result checks the sorting as well as the
// selection.
std::vector<int> Ids(const std::vector<StoredCode>& codes) {
    std::vector<int> ids;
    for (const auto& code : codes) {
        ids.push_back(code.id);
    }
    return ids;
}

TEST(FeedWriterTest, ItemsAreFilteredOnStoredTextsAndOrderedNewestDiscoveryFirst) {
    // Lies between the expiry of code 2 (6 March 2021) and that of code 3 (end of 2030), so
    // liveOnly drops code 2 alone; code 1 has no expiry and stays.
    const common::DateTime now = At("10/03/2021 00:00:00");
    struct Row {
        server::FeedFilter filter;
        std::vector<int> ids;
    };
    const std::vector<Row> rows{
        {{}, {2, 3, 1}},
        {{.game = "Borderlands 2"}, {2, 3}},
        {{.platform = "Universal"}, {3, 1}},
        {{.game = "Borderlands 2", .platform = "Universal"}, {3}},
        {{.liveOnly = true}, {3, 1}},
        {{.game = "borderlands 2"}, {}},  // exact texts, as stored
        {{.game = "Borderlands 2", .liveOnly = true}, {3}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Ids(server::FeedItems(kCodes, row.filter, now)), row.ids)
            << (row.filter.game ? *row.filter.game : "-") << " / "
            << (row.filter.platform ? *row.filter.platform : "-") << " / " << row.filter.liveOnly;
    }
}

TEST(FeedWriterTest, JsonFeedHoldsEveryMemberAndSaysWhenACodeNeverExpires) {
    // The filter is empty, so code 2 is kept although it has expired by this time. Items 0 and 2
    // of the feed are therefore codes 2 and 1.
    const auto items = server::FeedItems(kCodes, {}, At("10/03/2021 00:00:00"));
    const auto feed = nlohmann::json::parse(server::WriteJsonFeed(items, server::FeedInfo{}));
    EXPECT_EQ(feed["version"], "https://jsonfeed.org/version/1.1");
    ASSERT_EQ(feed["items"].size(), 3u);
    const auto& first = feed["items"][0];
    EXPECT_EQ(first["date_published"], "2021-03-05T10:00:00Z");
    EXPECT_EQ(first["_keyfinch"]["code"], "BBBBB-BBBBB-BBBBB-BBBBB-BBBBB");
    EXPECT_EQ(first["_keyfinch"]["expiry"], "06/03/2021 10:00:00");
    EXPECT_EQ(first["_keyfinch"]["expires"], "2021-03-06T10:00:00Z");
    const auto& never = feed["items"][2];
    EXPECT_EQ(never["_keyfinch"]["expiry"], "never");
    // A lookup in const JSON needs the key to exist, so the member is expected as an explicit
    // null, not left out.
    EXPECT_TRUE(never["_keyfinch"]["expires"].is_null());
    EXPECT_NE(never["content_text"].get<std::string>().find("Never expires."), std::string::npos);
    EXPECT_NE(first["id"], never["id"]);
}

// A parsed Atom document, or null with the parser's complaint.
struct XmlDoc {
    // The deleter is a function pointer, so it has to be given here; a later reset() replaces the
    // document and keeps the deleter.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc{nullptr, &xmlFreeDoc};
    std::string errors;
};

// libxml2 may deliver one complaint in several calls, so the pieces are appended to the string
// passed as context. A piece longer than 511 characters is cut.
void CollectXmlError(void* context, const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    static_cast<std::string*>(context)->append(line);
}

// Without a recovery option the parser returns null for a document that is not well formed, which
// is what the tests assert on. NONET forbids network access and NOENT replaces entities with their
// text.
XmlDoc ParseXml(const std::string& text) {
    XmlDoc parsed;
    xmlSetGenericErrorFunc(&parsed.errors, &CollectXmlError);
    parsed.doc.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "feed.atom", nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOENT));
    // The handler is libxml2 state that outlives this call and points at a local string, so it
    // must be reset before returning.
    xmlSetGenericErrorFunc(nullptr, nullptr);
    return parsed;
}

// Looks at direct children only, so the id of an entry is not counted as one of the feed. Elements
// outside the Atom namespace are skipped.
std::vector<xmlNode*> Children(xmlNode* parent, std::string_view name) {
    std::vector<xmlNode*> found;
    for (xmlNode* node = parent->children; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name) &&
            node->ns != nullptr &&
            std::string_view(reinterpret_cast<const char*>(node->ns->href)) ==
                "http://www.w3.org/2005/Atom") {
            found.push_back(node);
        }
    }
    return found;
}

std::string Text(xmlNode* node) {
    // libxml2 returns an allocated copy that the caller must release with xmlFree.
    std::unique_ptr<xmlChar, void (*)(void*)> content(xmlNodeGetContent(node), xmlFree);
    return content ? reinterpret_cast<const char*>(content.get()) : "";
}

TEST(FeedWriterTest, AtomIsWellFormedWithTheRequiredElements) {
    server::FeedInfo info;
    info.selfUrl = "https://codes.example.org/feed.atom?game=Borderlands%202&live=1";
    const auto items = server::FeedItems(kCodes, {}, At("10/03/2021 00:00:00"));
    const auto parsed = ParseXml(server::WriteAtomFeed(items, info));
    ASSERT_NE(parsed.doc, nullptr) << parsed.errors;
    xmlNode* feed = xmlDocGetRootElement(parsed.doc.get());
    ASSERT_EQ(std::string_view(reinterpret_cast<const char*>(feed->name)), "feed");
    for (const char* required : {"id", "title", "updated", "author"}) {
        EXPECT_EQ(Children(feed, required).size(), 1u) << required;
    }
    // The feed's date is the discovery of its newest item, code 2, not the time passed to
    // FeedItems.
    EXPECT_EQ(Text(Children(feed, "updated")[0]), "2021-03-05T10:00:00Z");
    const auto links = Children(feed, "link");
    ASSERT_EQ(links.size(), 1u);
    std::unique_ptr<xmlChar, void (*)(void*)> href(xmlGetProp(links[0], BAD_CAST "href"), xmlFree);
    // The URL contains an ampersand, so it reads back equal only if the writer escaped it in the
    // attribute.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(href.get())), info.selfUrl);

    const auto entries = Children(feed, "entry");
    ASSERT_EQ(entries.size(), 3u);
    std::set<std::string> ids;
    for (xmlNode* entry : entries) {
        for (const char* required : {"id", "title", "updated", "content"}) {
            EXPECT_EQ(Children(entry, required).size(), 1u) << required;
        }
        ids.insert(Text(Children(entry, "id")[0]));
    }
    EXPECT_EQ(ids.size(), 3u) << "entry ids must be unique";
    EXPECT_EQ(Text(Children(entries[0], "published")[0]), "2021-03-05T10:00:00Z");
}

TEST(FeedWriterTest, StoredTextsComeThroughEscapedAndNeverBreakTheDocument) {
    struct Row {
        std::string reward;
        std::string readBack;
    };
    // Characters XML 1.0 forbids (bell, NUL) each become U+FFFD, the bytes EF BF BD. So does the
    // cut-off C3 sequence, and each of the three bytes of the encoded surrogate ED A0 80. The NUL
    // is added as a separate string because a literal would end there, and "end" is a separate
    // literal because its "e" would otherwise be read as part of the hex escape.
    const std::vector<Row> rows{
        {"<b>5 Keys</b> & \"more\" 'too'", "<b>5 Keys</b> & \"more\" 'too'"},
        {"]]> <!-- x --> <?pi?>", "]]> <!-- x --> <?pi?>"},
        {"Schlüssel \xF0\x9F\x94\x91", "Schlüssel \xF0\x9F\x94\x91"},
        {std::string("bell\x07") + "nul" + std::string(1, '\0') + "end",
         "bell\xEF\xBF\xBDnul\xEF\xBF\xBD"
         "end"},
        {"bad \xC3 utf8 \xED\xA0\x80", "bad \xEF\xBF\xBD utf8 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& row : rows) {
        const std::vector<StoredCode> items{Code(7, "A<&>A-AAAAA-AAAAA-AAAAA-AAAAA", "Borderlands 3", "PC",
                                                 "01/03/2021 10:00:00", std::nullopt, row.reward)};
        const auto parsed = ParseXml(server::WriteAtomFeed(items, server::FeedInfo{}));
        ASSERT_NE(parsed.doc, nullptr) << parsed.errors;
        xmlNode* entry = Children(xmlDocGetRootElement(parsed.doc.get()), "entry").at(0);
        EXPECT_EQ(Text(Children(entry, "title")[0]), row.readBack + " (Borderlands 3)");
        // The id is built from the code's text, not its number 7, with reserved characters
        // percent-encoded: "<&>" becomes %3C%26%3E.
        EXPECT_EQ(Text(Children(entry, "id")[0]),
                  "tag:keyfinch,2026:code/A%3C%26%3EA-AAAAA-AAAAA-AAAAA-AAAAA");
    }
}

}  // namespace
