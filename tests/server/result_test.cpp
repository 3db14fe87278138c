/*
 * Checks how the text of an answer becomes content blocks and how a whole result is written as
 * JSON. AIToolImages::attach puts pictures into the text, and contentBlocks takes them out again,
 * leaving one text block followed by an image block for each picture. toJson adds the error flag
 * and, where there is any, the structured content.
 */
#include "server/result.h"

#include "agent/tool_images.h"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(Result, TextWithoutPicturesIsOneBlock) {
    // Text without a complete picture must come back untouched: an empty string, a marker with
    // only white space inside, and a marker that is never closed. Even the empty string gives a
    // block.
    for (const std::string& text : {std::string(), std::string("plain answer"),
                                    std::string("[[bv-image caption=x]]\n \n[[/bv-image]]\n"),
                                    std::string("broken [[bv-image caption=x")}) {
        EXPECT_EQ(BvMcp::contentBlocks(text), json::array({{{"type", "text"}, {"text", text}}})) << text;
    }
}

TEST(Result, PicturesBecomeImageBlocks) {
    // The answer already contains a phrase announcing a picture, and it must be reworded like
    // those that come from attach().
    std::string text = "see [picture attached after this round's tool results: mine]\n";
    text = AIToolImages::attach(text, {"board", "", "AAAA"});
    text = AIToolImages::attach(text, {"heat", "image/jpeg", "BBBB"});
    json blocks = BvMcp::contentBlocks(text);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], json({{"type", "text"},
                               {"text", "see [the picture below: mine]\n[the picture below: board]"
                                        "[the picture below: heat]"}}));
    // An attachment without a media type is sent as image/png.
    EXPECT_EQ(blocks[1].dump(), R"({"data":"AAAA","mimeType":"image/png","type":"image"})");
    EXPECT_EQ(blocks[2].dump(), R"({"data":"BBBB","mimeType":"image/jpeg","type":"image"})");
}

TEST(Result, PictureAloneLeavesItsLeadIn) {
    json blocks = BvMcp::contentBlocks(AIToolImages::attach("", {"c", "", "QQ"}));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], json({{"type", "text"}, {"text", "[the picture below: c]"}}));
}

TEST(Result, ToJsonShapes) {
    struct Case {
        // Only an object produces the structuredContent key, even when it is empty; null, an array
        // and a string leave it out.
        json structured;
        bool isError;
        const char* expected;
    } cases[] = {
        {nullptr, false, R"({"content":[{"text":"t","type":"text"}],"isError":false})"},
        {json::array(), false, R"({"content":[{"text":"t","type":"text"}],"isError":false})"},
        {"s", true, R"({"content":[{"text":"t","type":"text"}],"isError":true})"},
        {json::object(), false, R"({"content":[{"text":"t","type":"text"}],"isError":false,"structuredContent":{}})"},
        {{{"b", 1}, {"a", 2}}, true,
         R"({"content":[{"text":"t","type":"text"}],"isError":true,"structuredContent":{"a":2,"b":1}})"},
    };
    for (const Case& c : cases) {
        BvMcp::Result r{"t", c.isError, c.structured};
        EXPECT_EQ(r.toJson().dump(), c.expected);
    }
}
