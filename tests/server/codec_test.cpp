/*
 * Pins down how a JSON-RPC server turns lines of input into requests and how it builds its
 * replies. A line is first cut from the stream by readLine, then measured for bytes and nesting,
 * then parsed and checked member by member by decode, which fills either a request or an error
 * code with a message. The tables fix exact codes and texts, so rewording a message breaks them.
 * An id read before a failing check stays in the request, and replyError sends it back. The
 * helpers hold no shared state, so the tests can run in any order.
 */
#include "server/codec.h"

#include <gtest/gtest.h>

#include <sstream>

using BvMcp::json;

namespace {

// Gathers decode's result and its three out-parameters. After a failure request.id can still be
// meaningful, which is why the request is kept next to the error.
struct Decoded {
    bool ok;
    BvMcp::Request request;
    BvMcp::Error error;
    std::string message;
};

// Omitting limits uses the defaults that DefaultOptions checks: 8388608 bytes and 64 levels.
Decoded decodeLine(const std::string& line, const BvMcp::Limits& limits = {}) {
    Decoded d;
    d.ok = BvMcp::decode(line, limits, d.request, d.error, d.message);
    return d;
}

// Builds balanced, valid JSON such as [[]] for 2, so a refusal of it as too deep cannot be blamed
// on syntax.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace

// The byte limit is 8 * 1024 * 1024 and the wait is 30 minutes in milliseconds. The limit tests
// below repeat 8388608 and 64 as literals, so changing a default means changing them as well.
TEST(Codec, DefaultOptions) {
    BvMcp::ServerOptions o;
    EXPECT_EQ(o.limits.maxBytes, 8388608u);
    EXPECT_EQ(o.limits.maxDepth, 64u);
    EXPECT_EQ(o.waitMs, 1800000);
    EXPECT_EQ(o.name, "brevant");
    EXPECT_EQ(o.version, "");
    EXPECT_FALSE(o.trace);
}

TEST(Codec, SizeLimitIsExact) {
    // The head stops inside an open string and the tail closes it, so the padding of 'a' can bring
    // a valid request to exactly the limit.
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"blob":")";
    const std::string tail = R"("}})";
    std::string fits = head + std::string(8388608 - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(fits.size(), 8388608u);
    Decoded whole = decodeLine(fits);
    EXPECT_TRUE(whole.ok) << whole.message;
    // get_ref looks at the parsed string in place instead of copying about 8 MB.
    EXPECT_EQ(whole.request.params["blob"].get_ref<const std::string&>().size(), 8388608 - head.size() - tail.size());

    // A trailing space is legal JSON whitespace, so the one extra byte is the sole reason for the
    // refusal.
    std::string over = fits + " ";
    Decoded d = decodeLine(over);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error.code, -32000);
    EXPECT_EQ(d.message, "message is 8388609 bytes; the limit is 8388608");
    // The text does hold id 1, but the size is checked before anything is parsed, so no id is
    // known for the reply.
    EXPECT_TRUE(d.request.id.is_null());
}

TEST(Codec, DepthLimitIsExactAndCheckedBeforeParsing) {
    std::string message;
    EXPECT_TRUE(BvMcp::withinLimits(nested(64), {}, message));
    EXPECT_EQ(message, "");

    // These brackets are valid JSON but no object. Code -32000 instead of -32600 shows that depth
    // is judged before the shape of the request.
    Decoded d = decodeLine(nested(65));
    EXPECT_EQ(d.error.code, -32000);
    EXPECT_EQ(d.message, "message nests 65 levels deep; the limit is 64");

    // Not JSON at all, yet refused for its depth first.
    d = decodeLine(std::string(65, '{'));
    EXPECT_EQ(d.error.code, -32000);
    EXPECT_EQ(d.message, "message nests 65 levels deep; the limit is 64");

    // 64 levels inside a valid request are parsed.
    d = decodeLine(R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":)" + nested(62) + "}}");
    // The request object and params take two levels, and the 62 brackets inside bring the total to
    // 64.
    EXPECT_TRUE(d.ok) << d.message;
}

TEST(Codec, RawDepthScan) {
    // The scan works on raw text, valid or not, and reports the deepest point reached. In [{}[[]]]
    // the braces reach 2 and fall back to 1, then the inner brackets reach 3. A closer at zero
    // must not go below it, or ]]]{ would not give 1.
    struct Case {
        const char* text;
        std::uint64_t depth;
    } cases[] = {
        {"", 0},
        {"{\"a\":\"[[[[\"}", 1},             // brackets inside a string
        {"\"\\\"[\"", 0},                    // escaped quote keeps the bracket inside
        {"{\"\\\\\"[", 2},                   // two backslashes end the string
        {"]]]{", 1},                         // unmatched closers stay at zero
        {"[{}[[]]]", 3},
        {"\\[", 1},                          // a backslash outside strings is ignored
    };
    for (const Case& c : cases) EXPECT_EQ(BvMcp::rawDepth(c.text), c.depth) << c.text;
    // The marker text shows that success leaves message alone instead of clearing it. Limits of
    // zero still admit an empty line, because a value equal to the limit passes.
    std::string message = "untouched";
    EXPECT_TRUE(BvMcp::withinLimits("", {0, 0}, message));
    EXPECT_EQ(message, "untouched");
}

TEST(Codec, DecodeErrorTable) {
    // The id column is what the request must hold after the failure. It is null when parsing, the
    // object check or the id check fails, and the real id when jsonrpc, method or params is at
    // fault, so the id has to be read before those three.
    struct Case {
        const char* line;
        int code;
        const char* message;
        json id;
    } cases[] = {
        {"", -32700, "not JSON", nullptr},
        {"   ", -32700, "not JSON", nullptr},
        {"\r", -32700, "not JSON", nullptr},
        {R"({"jsonrpc":"2.0","method":"ping"} x)", -32700, "not JSON", nullptr},
        {R"({"jsonrpc":"2.0",/* c */"method":"ping"})", -32700, "not JSON", nullptr},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"\xff\"}", -32700, "not JSON", nullptr},
        {"{\"jsonrpc\":\"2.0\",\"method\":\"a\tb\"}", -32700, "not JSON", nullptr},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, "a request must be a JSON object", nullptr},
        {"\"text\"", -32600, "a request must be a JSON object", nullptr},
        {"null", -32600, "a request must be a JSON object", nullptr},
        {R"({"jsonrpc":"2.0","id":true,"method":"ping"})", -32600, "\"id\" must be a string, a number or null", nullptr},
        {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", -32600, "\"id\" must be a string, a number or null", nullptr},
        {R"({"jsonrpc":"2.0","id":[1],"method":"ping"})", -32600, "\"id\" must be a string, a number or null", nullptr},
        {R"({"id":3,"method":"ping"})", -32600, "\"jsonrpc\" must be \"2.0\"", 3},
        {R"({"jsonrpc":2.0,"id":3,"method":"ping"})", -32600, "\"jsonrpc\" must be \"2.0\"", 3},
        {R"({"jsonrpc":"2.0 ","id":"x","method":"ping"})", -32600, "\"jsonrpc\" must be \"2.0\"", "x"},
        {R"({"JSONRPC":"2.0","id":3,"method":"ping"})", -32600, "\"jsonrpc\" must be \"2.0\"", 3},
        {R"({"jsonrpc":"2.0","id":7,"result":{}})", -32600, "\"method\" must be a string", 7},
        {R"({"jsonrpc":"2.0","id":7,"method":1})", -32600, "\"method\" must be a string", 7},
        {R"({"jsonrpc":"2.0","id":8,"method":"m","params":[1]})", -32602, "\"params\" must be an object", 8},
        {R"({"jsonrpc":"2.0","id":8,"method":"m","params":"p"})", -32602, "\"params\" must be an object", 8},
    };
    for (const Case& c : cases) {
        Decoded d = decodeLine(c.line);
        EXPECT_FALSE(d.ok) << c.line;
        EXPECT_EQ(d.error.code, c.code) << c.line;
        EXPECT_EQ(d.message, c.message) << c.line;
        EXPECT_EQ(d.request.id, c.id) << c.line;
        // The reply carries the id read before the failing check.
        json r = BvMcp::replyError(d.request.id, d.error, d.message);
        // Comparing dumped text is stricter than comparing values, since json treats 3 and 3.0 as
        // equal. Key order in the initializer does not matter because the object sorts its keys.
        EXPECT_EQ(r.dump(), json({{"error", {{"code", c.code}, {"message", c.message}}},
                                  {"id", c.id},
                                  {"jsonrpc", "2.0"}})
                                .dump());
    }
}

TEST(Codec, DecodeAcceptsRequests) {
    // A missing id and an explicit null both come out as null, and absent or null params become an
    // empty object. Unknown members such as error are ignored, and a trailing carriage return
    // counts as whitespace.
    struct Case {
        const char* line;
        json id;
        const char* method;
        json params;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", 1.5, "ping", json::object()},
        {R"({"jsonrpc":"2.0","id":"abc","method":"x","params":null})", "abc", "x", json::object()},
        {R"({"jsonrpc":"2.0","id":null,"method":"notifications/initialized"})", nullptr,
         "notifications/initialized", json::object()},
        {R"({"jsonrpc":"2.0","method":""})", nullptr, "", json::object()},
        {"{\"jsonrpc\":\"2.0\",\"id\":18446744073709551615,\"method\":\"m\",\"params\":{\"a\":[1]},\"error\":5}\r",
         18446744073709551615ull, "m", json({{"a", {1}}})},
        {R"({"jsonrpc":"2.0","id":-4,"method":"m","params":{}})", -4, "m", json::object()},
    };
    for (const Case& c : cases) {
        Decoded d = decodeLine(c.line);
        ASSERT_TRUE(d.ok) << c.line << ": " << d.message;
        EXPECT_EQ(d.request.id, c.id) << c.line;
        // Numbers of different json types can compare equal, so the type is checked too. Otherwise
        // 18446744073709551615 turned into a double would go unnoticed.
        EXPECT_EQ(d.request.id.type(), c.id.type()) << c.line;
        EXPECT_EQ(d.request.method, c.method);
        EXPECT_EQ(d.request.params, c.params) << c.line;
    }
}

TEST(Codec, ReadLineFraming) {
    std::istringstream in("first\r\n\nlast");
    std::string line;
    // Starts as true so that the check below proves readLine resets it.
    bool overflow = true;
    ASSERT_TRUE(BvMcp::readLine(in, line, 100, overflow));
    EXPECT_EQ(line, "first\r");
    EXPECT_FALSE(overflow);
    ASSERT_TRUE(BvMcp::readLine(in, line, 100, overflow));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(BvMcp::readLine(in, line, 100, overflow));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(BvMcp::readLine(in, line, 100, overflow));
    EXPECT_EQ(line, "");

    // An empty stream holds no line, while a lone feed holds one empty line and no second one
    // after it.
    std::istringstream empty("");
    EXPECT_FALSE(BvMcp::readLine(empty, line, 100, overflow));
    std::istringstream oneFeed("\n");
    EXPECT_TRUE(BvMcp::readLine(oneFeed, line, 100, overflow));
    EXPECT_FALSE(BvMcp::readLine(oneFeed, line, 100, overflow));
}

// With a limit of 3, up to 4 bytes are kept. The flag means that bytes were dropped, not that the
// line is over the limit: abcd is kept whole with overflow false, although its 4 bytes exceed 3,
// and abcde loses its last byte and sets the flag.
TEST(Codec, ReadLineSmallLimit) {
    std::istringstream in("abcdef\nabcd\nabcde\nxyzxyzxyz");
    std::string line;
    bool overflow = false;
    ASSERT_TRUE(BvMcp::readLine(in, line, 3, overflow));
    EXPECT_EQ(line, "abcd");
    EXPECT_TRUE(overflow);
    ASSERT_TRUE(BvMcp::readLine(in, line, 3, overflow));  // the rest of the first line is gone
    EXPECT_EQ(line, "abcd");
    EXPECT_FALSE(overflow);
    ASSERT_TRUE(BvMcp::readLine(in, line, 3, overflow));
    EXPECT_EQ(line, "abcd");
    EXPECT_TRUE(overflow);
    ASSERT_TRUE(BvMcp::readLine(in, line, 3, overflow));  // over-long last line without a feed
    EXPECT_EQ(line, "xyzx");
    EXPECT_TRUE(overflow);
    EXPECT_FALSE(BvMcp::readLine(in, line, 3, overflow));
    EXPECT_FALSE(overflow);
}

// Of 10485760 bytes 8388609 are kept, one over the limit, which is enough for decode's size check
// to refuse the line. The other 2097151 must be consumed up to the feed, or they would come back
// as the next line instead of {}.
TEST(Codec, ReadLineLongLineKeepsOnlyTheLimit) {
    const std::uint64_t max = 8388608;
    std::string big(10 * 1024 * 1024, 'x');
    std::istringstream in(big + "\n{}\n");
    std::string line;
    bool overflow = false;
    ASSERT_TRUE(BvMcp::readLine(in, line, max, overflow));
    EXPECT_EQ(line.size(), max + 1);
    EXPECT_TRUE(overflow);
    ASSERT_TRUE(BvMcp::readLine(in, line, max, overflow));
    EXPECT_EQ(line, "{}");
}

// Anything but a string directly under the exact key gives an empty string, even when the value is
// no object. Callers therefore cannot tell a missing member from an empty one.
TEST(Codec, TextReadsStringMembersOnly) {
    json v = {{"s", "yes"}, {"n", 5}, {"o", {{"s", "deep"}}}};
    EXPECT_EQ(BvMcp::text(v, "s"), "yes");
    EXPECT_EQ(BvMcp::text(v, "n"), "");
    EXPECT_EQ(BvMcp::text(v, "o"), "");
    EXPECT_EQ(BvMcp::text(v, "missing"), "");
    EXPECT_EQ(BvMcp::text(v, "S"), "");
    EXPECT_EQ(BvMcp::text(json::array({"s"}), "s"), "");
    EXPECT_EQ(BvMcp::text(json("s"), "s"), "");
}

TEST(Codec, RepliesAreCompactWithSortedKeys) {
    json ok = BvMcp::reply(1, {{"z", 1}, {"a", "\u00e9"}});
    // With ASCII escaping off, the accented letter stays as UTF-8 bytes. The replace handler would
    // substitute invalid bytes instead of throwing.
    EXPECT_EQ(ok.dump(-1, ' ', false, json::error_handler_t::replace),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"a\":\"\u00e9\",\"z\":1}}");
    // A null id is written out, not left off.
    EXPECT_EQ(BvMcp::reply(nullptr, json::object()).dump(), R"({"id":null,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(BvMcp::replyError("q", BvMcp::Error{-32601}, "no method \"x\"").dump(),
              R"({"error":{"code":-32601,"message":"no method \"x\""},"id":"q","jsonrpc":"2.0"})");
}
