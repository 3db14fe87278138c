/*
 * Checks how a picture travels inside a tool's text result. attach() writes it into the text as a
 * marker block; detach() takes blocks out again, appends them to the caller's list and leaves a
 * short note where each stood. detach() also feeds the store behind recent(), which outlives a
 * single test, so its size is compared with an earlier size or with the cap. message() turns a
 * list into a user message, and forgetOlder() later swaps the pictures in such messages for
 * placeholder text.
 */
#include "agent/tool_images.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using AIToolImages::Image;
using nlohmann::json;

namespace {

// detach() puts this, the caption and a closing bracket where a block stood.
const std::string kLeadIn = "[picture attached after this round's tool results: ";

// Builds a block by hand, so a test can choose the raw header, for instance one without mime.
std::string block(const std::string& header, const std::string& data) {
    return std::string(AIToolImages::kOpen) + header + "]]\n" + data + "\n" +
           std::string(AIToolImages::kClose) + "\n";
}

} // namespace

TEST(ToolImages, AttachWritesTheMarkerBlock) {
    // A block has to start on a new line: "abc" gets a line feed first, while the empty text and
    // the text already ending in one do not. An empty mime is written as image/png.
    EXPECT_EQ(AIToolImages::attach("abc", {"x", "", "QUJD"}),
              "abc\n[[bv-image mime=image/png caption=x]]\nQUJD\n[[/bv-image]]\n");
    EXPECT_EQ(AIToolImages::attach("", {"x", "image/jpeg", "QQ=="}),
              "[[bv-image mime=image/jpeg caption=x]]\nQQ==\n[[/bv-image]]\n");
    EXPECT_EQ(AIToolImages::attach("ends\n", {"", "", "QQ=="}),
              "ends\n[[bv-image mime=image/png caption=]]\nQQ==\n[[/bv-image]]\n");
    // A picture without data adds nothing, not even the line feed.
    EXPECT_EQ(AIToolImages::attach("abc", {"x", "", ""}), "abc");
}

TEST(ToolImages, CaptionEscaping) {
    // A "]]" in the caption would end the header early, so a space goes between neighbouring
    // brackets. CR and LF each become a space, which is why two stand before the c.
    std::string out = AIToolImages::attach("", {"a]]]b\r\nc", "", "QQ=="});
    EXPECT_EQ(out, "[[bv-image mime=image/png caption=a] ] ]b  c]]\nQQ==\n[[/bv-image]]\n");
    std::vector<Image> images;
    AIToolImages::detach(out, images);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].caption, "a] ] ]b  c");
}

TEST(ToolImages, RoundTrip) {
    // The __LINE__ suffix makes this data unlike that of the other tests, so the front of the
    // store shows that this picture was the last one added.
    const std::string data = "iVBORw0KGgo" + std::to_string(__LINE__);
    std::string text = AIToolImages::attach("abc", {"x", "", data});
    std::vector<Image> images{{"earlier", "image/gif", "R0"}};
    EXPECT_EQ(AIToolImages::detach(text, images), "abc\n" + kLeadIn + "x]");
    ASSERT_EQ(images.size(), 2u);  // appended, not cleared
    EXPECT_EQ(images[1].caption, "x");
    EXPECT_EQ(images[1].mime, "image/png");
    EXPECT_EQ(images[1].data, data);
    EXPECT_EQ(AIToolImages::recent().front().data, data);
}

TEST(ToolImages, DetachKeepsTextAroundBlocks) {
    std::string text = "before " + block("mime=image/jpeg caption=one", "AA\r\nBB") + "after\n\n" +
                       block("caption=two", "C C\tD") + "\nend";
    std::vector<Image> images;
    // The line feed that ends a block goes with it: "after" follows the first note directly, and
    // of the two line feeds behind the second block's marker one is left.
    EXPECT_EQ(AIToolImages::detach(text, images),
              "before " + kLeadIn + "one]after\n\n" + kLeadIn + "two]\nend");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].mime, "image/jpeg");
    EXPECT_EQ(images[0].data, "AABB");
    EXPECT_EQ(images[1].mime, "image/png");
    EXPECT_EQ(images[1].data, "CC\tD");  // tabs stay
    auto recent = AIToolImages::recent();
    ASSERT_GE(recent.size(), 2u);
    EXPECT_EQ(recent[0].data, "CC\tD");  // newest first
    EXPECT_EQ(recent[1].data, "AABB");
}

TEST(ToolImages, HeaderFields) {
    std::vector<Image> images;
    AIToolImages::detach(block("caption=a b mime=c", "QQ"), images);
    ASSERT_EQ(images.size(), 1u);
    // The caption runs to the end of the header, yet mime= is still found inside it, so the same
    // text serves both fields.
    EXPECT_EQ(images[0].caption, "a b mime=c");
    EXPECT_EQ(images[0].mime, "c");
}

TEST(ToolImages, EmptyAndBrokenBlocks) {
    auto before = AIToolImages::recent();
    std::vector<Image> images;
    // A block of blanks and line feeds leaves no trace.
    EXPECT_EQ(AIToolImages::detach("a" + block("caption=gone", " \n \r\n") + "b", images), "ab");
    EXPECT_TRUE(images.empty());

    // An opening without "]]", or without a closing marker after it, stays in the text.
    const std::string good = block("caption=ok", "QQ");
    for (const std::string& broken : {std::string("[[bv-image caption=never closed"),
                                      std::string("[[bv-image caption=x]]\nQQ\n")}) {
        images.clear();
        // The good block's closing marker lies before the broken opening, so it must not be taken
        // as the end of that one.
        std::string text = "t " + good + broken;
        EXPECT_EQ(AIToolImages::detach(text, images), "t " + kLeadIn + "ok]" + broken);
        EXPECT_EQ(images.size(), 1u);
    }
    // The opening is case-sensitive.
    images.clear();
    std::string upper = "[[BV-IMAGE caption=x]]\nQQ\n[[/bv-image]]\n";
    EXPECT_EQ(AIToolImages::detach(upper, images), upper);
    EXPECT_TRUE(images.empty());
    // The loop detached one good block in each of its two passes; the blank, broken and upper-case
    // ones add nothing. Starting from 5 gives 7, starting from 7 gives the cap of 8.
    EXPECT_EQ(AIToolImages::recent().size(), std::min<std::size_t>(before.size() + 2, 8));
}

TEST(ToolImages, StoreKeepsTheEightNewest) {
    std::string text;
    for (int n = 1; n <= 9; ++n) text = AIToolImages::attach(text, {"p" + std::to_string(n), "", "D" + std::to_string(n)});
    std::vector<Image> images;
    AIToolImages::detach(text, images);
    ASSERT_EQ(images.size(), 9u);
    auto recent = AIToolImages::recent();
    ASSERT_EQ(recent.size(), 8u);
    // k = 0 expects D9 and k = 7 expects D2; D1, the oldest, was pushed out.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(recent[k].data, "D" + std::to_string(9 - k));
}

TEST(ToolImages, Message) {
    json none = AIToolImages::message({});
    EXPECT_EQ(none.dump(), json({{"role", "user"},
                                 {"content",
                                  {{{"type", "text"},
                                    {"text", "Pictures from the tools you just called (0). Look at each before you "
                                             "decide; describe what you see when it matters."}}}}})
                               .dump());
    json two = AIToolImages::message({{"board", "", "AAA"}, {"chart", "image/jpeg", "BBB"}});
    const json& c = two["content"];
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0]["text"].get<std::string>().substr(0, 43), "Pictures from the tools you just called (2)");
    EXPECT_EQ(c[1], json({{"type", "text"}, {"text", "Picture 1: board"}}));
    // message() leaves an empty mime empty; the image/png default comes from attach() and
    // detach().
    EXPECT_EQ(c[2], json({{"type", "image_url"}, {"image_url", {{"url", "data:;base64,AAA"}}}}));
    EXPECT_EQ(c[3], json({{"type", "text"}, {"text", "Picture 2: chart"}}));
    EXPECT_EQ(c[4], json({{"type", "image_url"}, {"image_url", {{"url", "data:image/jpeg;base64,BBB"}}}}));
}

TEST(ToolImages, ForgetOlder) {
    const json placeholder = {{"type", "text"}, {"text", "[this picture was seen in an earlier round; no longer attached]"}};
    json first = AIToolImages::message({{"a", "image/png", "A"}, {"b", "image/png", "B"}});
    json second = AIToolImages::message({{"c", "image/png", "C"}});
    // Two near misses that must stay as they are: this message has a picture but not the opening
    // text of message(), and the next has that content under another role.
    json userText = {{"role", "user"}, {"content", {{{"type", "text"}, {"text", "hello"}}, {{"type", "image_url"}}}}};
    json assistant = {{"role", "assistant"}, {"content", second["content"]}};
    json conversation = json::array({first, userText, assistant, second, {{"role", "user"}, {"content", "plain"}}});
    const json untouched = conversation;

    EXPECT_EQ(AIToolImages::forgetOlder(conversation), 3);
    EXPECT_EQ(conversation[0]["content"][2], placeholder);
    EXPECT_EQ(conversation[0]["content"][4], placeholder);
    EXPECT_EQ(conversation[0]["content"][3], untouched[0]["content"][3]);  // captions stay
    EXPECT_EQ(conversation[3]["content"][2], placeholder);
    for (int k : {1, 2, 4}) EXPECT_EQ(conversation[k], untouched[k]);
    EXPECT_EQ(AIToolImages::forgetOlder(conversation), 0);
}

TEST(ToolImages, ForgetOlderSkipsMalformedElements) {
    json picture = AIToolImages::message({{"a", "image/png", "A"}});
    // Each of the three copies has one field of the wrong JSON type; converting it to a string
    // unchecked would throw.
    json badRole = picture;
    badRole["role"] = 5;
    json badType = picture;
    badType["content"][0]["type"] = json::array();
    json badText = picture;
    badText["content"][0]["text"] = 1;
    json conversation = json::array({42, "text", nullptr, badRole, badType, badText,
                                     {{"role", "user"}, {"content", json::array({7})}},
                                     {{"role", "user"}, {"content", json::array()}}, picture});
    const json before = conversation;
    EXPECT_EQ(AIToolImages::forgetOlder(conversation), 1);
    for (std::size_t k = 0; k + 1 < conversation.size(); ++k) EXPECT_EQ(conversation[k], before[k]) << k;
    // The last message is not spared, so new pictures that should stay visible have to be added
    // after forgetOlder() has run.
    EXPECT_EQ(conversation.back()["content"][2]["type"], "text");

    json notArray = {{"role", "user"}};
    EXPECT_EQ(AIToolImages::forgetOlder(notArray), 0);
}
