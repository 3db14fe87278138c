#pragma once
// Inputs that the program's tests send on its standard input, shared by the tests of the
// Linux program and those of the Windows program under wine.

#include "server/guides.h"

#include <string>

namespace BvTest {

// A client's first session: initialize, the lists, a guide and a prompt, a batch and an
// unknown method, the last line without its line feed.
inline std::string standaloneSession() {
    return R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","clientInfo":{"name":"t"}}})"
           "\n"
           R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
           "\n"
           R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
           "\n"
           R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})"
           "\n"
           R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"read_guide","arguments":{"topic":"routing"}}})"
           "\n"
           R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})"
           "\n"
           R"({"jsonrpc":"2.0","id":6,"method":"resources/read","params":{"uri":"brevant://tools"}})"
           "\n"
           R"({"jsonrpc":"2.0","id":7,"method":"resources/read","params":{"uri":"brevant://guide/review"}})"
           "\n"
           R"({"jsonrpc":"2.0","id":8,"method":"prompts/list"})"
           "\n"
           R"({"jsonrpc":"2.0","id":9,"method":"prompts/get","params":{"name":"guide_thermal"}})"
           "\n"
           R"([{"jsonrpc":"2.0","id":10,"method":"ping"}])"
           "\n"
           R"({"jsonrpc":"2.0","id":11,"method":"nope"})";
}

// Every guide read as a resource, as a prompt and through read_guide; version negotiation;
// each framing error; lines ended by CR LF; the last line without its line feed.
inline std::string everyCornerSession() {
    std::string in = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999-01-01"}})"
                     "\n"
                     R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})"
                     "\r\n"
                     R"({"jsonrpc":"2.0","id":3,"method":"initialize"})"
                     "\n"
                     R"({"jsonrpc":"2.0","id":4,"method":"resources/templates/list"})"
                     "\n"
                     R"({"jsonrpc":"2.0","id":5,"method":"resources/read","params":{"uri":"brevant://tools"}})"
                     "\n";
    int id = 100;
    for (const BvMcp::Guide& guide : BvMcp::guides()) {
        const std::string slug = guide.slug;
        in += R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
              R"(,"method":"resources/read","params":{"uri":"brevant://guide/)" + slug + "\"}}\n";
        in += R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
              R"(,"method":"prompts/get","params":{"name":"guide_)" + slug + "\"}}\r\n";
        in += R"({"jsonrpc":"2.0","id":)" + std::to_string(id++) +
              R"(,"method":"tools/call","params":{"name":"read_guide","arguments":{"topic":")" + slug + "\"}}}\n";
    }
    in += R"({"jsonrpc":"2.0","id":20,"method":"tools/call","params":{"name":"read_guide","arguments":{}}})"
          "\n"
          R"({"jsonrpc":"2.0","id":21,"method":"tools/call","params":{"name":"stop"}})"
          "\n"
          R"({"jsonrpc":"2.0","id":22,"method":"tools/call","params":{}})"
          "\n"
          R"({"jsonrpc":"2.0","id":23,"method":"resources/read","params":{"uri":"brevant://nothing"}})"
          "\n"
          R"({"jsonrpc":"2.0","id":24,"method":"prompts/get","params":{"name":"guide_nothing"}})"
          "\n"
          R"({"jsonrpc":"2.0","id":25,"method":"logging/setLevel","params":{"level":"info"}})"
          "\n"
          R"({"jsonrpc":"2.0","id":26,"method":"completion/complete"})"
          "\n"
          R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
          "\n"
          R"({"jsonrpc":"2.0","method":"ping"})"
          "\n"
          R"({"jsonrpc":"2.0","id":27,"method":"ping"})"
          "\r\n"
          "{\"jsonrpc\":\"2.0\",\"id\":28,\"method\":\"ping\"}\r\r\n"
          "\r\n"
          "\n"
          "{not json\n"
          R"("a string")"
          "\n"
          "[]\n"
          R"({"jsonrpc":"1.0","id":29,"method":"ping"})"
          "\n"
          R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})"
          "\n"
          R"({"jsonrpc":"2.0","id":30,"method":7})"
          "\n"
          R"({"jsonrpc":"2.0","id":31})"
          "\n"
          R"({"jsonrpc":"2.0","id":32,"method":"ping","params":[1]})"
          "\n"
          "{\"jsonrpc\":\"2.0\",\"id\":\"\xc3\xa9\\u00e9\",\"method\":\"ping\"}\n"
          "\xff\xfe\n"
          R"({"jsonrpc":"2.0","id":33,"method":"ping"})";
    return in;
}

// A line of exactly the size limit, one a byte over, one far over, then a ping.
inline std::string sizeLimitSession() {
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":")";
    const std::string tail = R"("}})";
    auto sized = [&](std::size_t n) { return head + std::string(n - head.size() - tail.size(), 'x') + tail; };
    return sized(8388608) + "\n" + sized(8388609) + "\n" + std::string(10 * 1000 * 1000, 'y') + "\n" +
           R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
           "\n";
}

// A request nested exactly as deep as the limit allows, then one a level deeper.
inline std::string depthLimitSession() {
    auto nested = [](int depth) {
        return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":)" + std::string(depth - 2, '[') +
               std::string(depth - 2, ']') + "}}";
    };
    return nested(64) + "\n" + nested(65) + "\n";
}

} // namespace BvTest
