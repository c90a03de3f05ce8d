// The HTTP layer under abuse: slow and oversized requests, pipelining, and
// the envelopes of what the layer itself refuses. Raw sockets, since a well
// behaved client cannot send these.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "net/http_server.h"
#include "support/raw_connection.h"
#include "support/test_server.h"

namespace sd::test {
namespace {

using namespace std::chrono_literals;

// Returns the request line and the Host line without the blank line that ends a head. Callers
// append their own header lines and the final "\r\n"; until that is sent the request stays
// unfinished, which is what the slow header test relies on.
std::string head(int port, const std::string& target = "/api/health", const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// The replies in a byte stream, in order: status and body.
std::vector<std::pair<int, std::string>> replies(const std::string& stream) {
    std::vector<std::pair<int, std::string>> out;
    std::size_t pos = 0;
    const std::regex status(R"(^HTTP/1\.1 (\d{3}))"), length(R"(\r\nContent-Length: (\d+)\r\n)", std::regex::icase);
    // Walks the stream by offsets: find the blank line that ends a head, take as many body bytes
    // as Content-Length names, go on right behind them. An incomplete head, or one with no
    // HTTP/1.1 status line, ends the walk, so the count of entries is part of what the tests
    // check.
    while (pos < stream.size()) {
        const std::size_t end = stream.find("\r\n\r\n", pos);
        if (end == std::string::npos) break;
        // Keeps the "\r\n" of the last header line. The length pattern needs one on either side,
        // so without it a Content-Length in last place would be missed and its body read as the
        // next head.
        const std::string h = stream.substr(pos, end + 2 - pos);
        std::smatch m, l;
        if (!std::regex_search(h, m, status)) break;
        // A reply without Content-Length counts as one with an empty body, so a chunked reply
        // would not be understood here.
        const std::size_t n = std::regex_search(h, l, length) ? std::stoul(l[1]) : 0;
        // substr() stops at the end of the stream: a body cut short yields what arrived, and pos
        // then lies past the end and stops the loop.
        out.emplace_back(std::stoi(m[1]), stream.substr(end + 4, n));
        pos = end + 4 + n;
    }
    return out;
}

TEST(HttpLayer, RequestsAreAnsweredWhileSlowHeadersArrive) {
    TestServer s;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<RawConnection>(s.port()));
        ASSERT_TRUE(slow.back()->connected());
        // No blank line follows, so the server still waits for the rest of 64 heads while the
        // health requests are made.
        ASSERT_TRUE(slow.back()->send(head(s.port()) + "X-Slow: 1\r\n"));
    }
    for (int round = 0; round < 3; ++round) {
        // The result of send() is left unchecked: what counts is that others are answered, not
        // that a slow connection lives on.
        for (auto& c : slow) c->send("X-Slow-" + std::to_string(round) + ": 1\r\n");
        EXPECT_EQ(s.get("/api/health").status, 200) << round;
        std::this_thread::sleep_for(100ms);
    }
    // Shutdown keeps its limit with them still open.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.server().Shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST(HttpLayer, OversizedHeadsAreRefusedAndTheServerGoesOn) {
    TestServer s;
    // 1011 bytes a line, so 10,000 of them make about 10 MB with no single line being long. The
    // 150 short lines below come to 1650 bytes and can only be refused for their number.
    const std::string longLine = "X-Flood: " + std::string(1000, 'a') + "\r\n";
    const std::string shortLine = "X-Many: a\r\n";
    struct Case {
        const char* name;
        std::string line;
        int lines;
    } cases[] = {{"a large head", longLine, 10'000}, {"too many lines", shortLine, 150}};
    for (const auto& c : cases) {
        RawConnection conn(s.port());
        ASSERT_TRUE(conn.connected());
        // Sent from another thread, as a client would while the refusal arrives.
        std::thread sender([&] {
            // A failed send means that the connection is gone, as it may be once the refusal is
            // out; the thread then ends instead of pushing the remaining lines.
            if (!conn.send(head(s.port()))) return;
            for (int i = 0; i < c.lines; ++i) {
                if (!conn.send(c.line)) return;
            }
            conn.send("\r\n");
        });
        // Reading goes on beside the sending, and the join comes before the first assertion: an
        // ASSERT returns from the test, and destroying a thread that is still joinable terminates
        // the program.
        const auto got = replies(conn.readAll());
        sender.join();
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].first, 431) << c.name;
        EXPECT_EQ(json::parse(got[0].second)["code"], 40000) << c.name;
    }
    EXPECT_EQ(s.get("/api/health").status, 200);
}

TEST(HttpLayer, PipelinedRequestsAreAnsweredInOrder) {
    TestServer s;
    RawConnection conn(s.port());
    ASSERT_TRUE(conn.connected());
    // Three complete requests in one write. The first two leave the connection open, as HTTP/1.1
    // does by default; the last one asks for it to be closed, which ends the stream.
    ASSERT_TRUE(conn.send(head(s.port(), "/api/about") + "\r\n" + head(s.port(), "/api/no-such-route") + "\r\n" +
                          head(s.port()) + "Connection: close\r\n\r\n"));
    const auto got = replies(conn.readAll());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, 200);
    EXPECT_TRUE(json::parse(got[0].second)["data"].contains("product_name"));
    EXPECT_EQ(got[1].first, 404);
    EXPECT_EQ(got[2].first, 200);
    EXPECT_EQ(json::parse(got[2].second)["data"]["status"], "ok");
}

TEST(HttpLayer, WhatTheLayerRefusesGetsTheEnvelope) {
    TestServer s;
    const int port = s.port();
    // The limits are passed by little: 8 MB is 8388608 bytes, and 8388609 is one more, written
    // 800001 in hex for the chunk size. The first case sends no body, so the announced length
    // alone must lead to the refusal; in the chunked case no total is announced.
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a body over 8 MB", head(port, "/api/auth/login", "POST") + "Content-Length: 8388609\r\n\r\n", 400},
        {"a chunked body over 8 MB",
         head(port, "/api/auth/login", "POST") + "Transfer-Encoding: chunked\r\n\r\n800001\r\n" +
             std::string(0x800001, 'a') + "\r\n0\r\n\r\n",
         400},
        {"a URL over 8 KB", head(port, "/api/health?q=" + std::string(9000, 'a')) + "\r\n", 414},
        {"a header line over 8 KB", head(port) + "X-Long: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"a request line that is not HTTP", "HELLO\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        RawConnection conn(port);
        ASSERT_TRUE(conn.connected());
        std::thread sender([&] { conn.send(c.request); });
        // The raw stream is kept beside the parsed replies because replies() drops the headers,
        // and the content type is checked below.
        const std::string stream = conn.readAll();
        sender.join();
        const auto got = replies(stream);
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].first, c.status) << c.name;
        EXPECT_NE(stream.find("Content-Type: application/json; charset=utf-8"), std::string::npos) << c.name;
        const json body = json::parse(got[0].second);
        EXPECT_EQ(body["code"], 40000) << c.name;
        EXPECT_EQ(body["message"], "参数格式不正确") << c.name;
    }
    EXPECT_EQ(s.get("/api/health").status, 200);
}

TEST(HttpLayer, ABodyAnnouncedWithExpectContinueIsRead) {
    TestServer s;
    RawConnection conn(s.port());
    ASSERT_TRUE(conn.connected());
    const std::string body = R"({"username":"nobody","password":"x"})";
    ASSERT_TRUE(conn.send(head(s.port(), "/api/auth/login", "POST") + "Expect: 100-continue\r\nConnection: close\r\n" +
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n"));
    // Leaves the server time to answer the head before the body follows. The body is then sent
    // without looking at the interim reply, which is checked afterwards.
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(conn.send(body));
    const std::string stream = conn.readAll();
    // rfind() with position 0 can match only at the start, so this asks whether the stream begins
    // with the interim reply.
    EXPECT_EQ(stream.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u);
    // The interim reply is cut off first, since replies() would count it as an answer with an
    // empty body.
    const auto got = replies(stream.substr(stream.find("\r\n\r\n") + 4));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, 401);
}

// Handlers run on the threads that read their requests: one that blocks must
// hold up neither the other connections of its event loop nor, with every
// handler slot taken, the reading and refusing of requests.
// Once without telling the layer, which takes the loop from the blocked
// handler's thread, and once naming /block as long, which then runs off the
// loop from the start.
class BlockedHandlers : public testing::TestWithParam<bool> {};

TEST_P(BlockedHandlers, HoldUpNoOtherConnection) {
    const bool predicted = GetParam();
    std::mutex mu;
    std::condition_variable changed;
    // Counts the handlers that have entered /block and does not go down again, so waitBlocked(2)
    // means the second has come after the first. Guarded by mu, like release.
    int blocked = 0;
    bool release = false;
    net::Limits limits;
    // Two /block requests take both handler slots.
    limits.workers = 2;
    limits.ioThreads = 1;  // every connection on the one loop
    net::HttpServer server(
        limits,
        [&](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/block") {
                std::unique_lock lock(mu);
                ++blocked;
                changed.notify_all();
                // The wait gives up mu, without which neither the second handler nor releaseAll
                // could get in.
                changed.wait(lock, [&] { return release; });
            }
            res.set_content("done " + req.path, "text/plain");
        },
        [](net::Refusal, const httplib::Request&, httplib::Response&) {},
        predicted ? net::HttpServer::LongPredictor([](const httplib::Request& req) { return req.path == "/block"; })
                  : net::HttpServer::LongPredictor());
    // Also called by the guard below, which is declared after the server and so destroyed before
    // it: blocked handlers are let go before the server is torn down. Calling it twice does no
    // harm, as release just stays true.
    const auto releaseAll = [&] {
        {
            std::lock_guard lock(mu);
            release = true;
        }
        changed.notify_all();
    };
    // Also when an assertion fails, so that the server can stop.
    const std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(&server, [&](void*) { releaseAll(); });
    std::string error;
    const int port = server.bind("127.0.0.1", 0, error);
    ASSERT_GT(port, 0) << error;
    server.start();
    const auto request = [&](const std::string& path) { return head(port, path) + "Connection: close\r\n\r\n"; };
    // Gives up after 5 s and returns false, so a handler that does not start fails the test
    // instead of hanging it.
    const auto waitBlocked = [&](int n) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, 5s, [&] { return blocked == n; });
    };

    RawConnection first(port), fast(port), second(port), queued(port), refused(port);
    ASSERT_TRUE(first.send(request("/block")));
    // The handler must be inside its wait before /fast is sent; otherwise /fast might be answered
    // simply because it came first.
    ASSERT_TRUE(waitBlocked(1));
    ASSERT_TRUE(fast.send(request("/fast")));
    auto got = replies(fast.readAll());
    ASSERT_EQ(got.size(), 1u) << "answered while another handler blocks";
    EXPECT_EQ(got[0].second, "done /fast");

    ASSERT_TRUE(second.send(request("/block")));
    ASSERT_TRUE(waitBlocked(2));
    // Its reply is read after the release, since both slots are taken now.
    ASSERT_TRUE(queued.send(request("/queued")));
    ASSERT_TRUE(refused.send(head(port) + "X-Long: " + std::string(9000, 'a') + "\r\n\r\n"));
    got = replies(refused.readAll());
    ASSERT_EQ(got.size(), 1u) << "refused while every handler slot is taken";
    // The refusal callback given to the server does nothing, so the status is set by the layer
    // itself.
    EXPECT_EQ(got[0].first, 431);

    releaseAll();
    for (auto* c : {&first, &second, &queued}) {
        got = replies(c->readAll());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, 200);
    }
    // got still holds the last reply of the loop, that of queued.
    EXPECT_EQ(got[0].second, "done /queued");
    EXPECT_TRUE(server.stop(3s));
}

INSTANTIATE_TEST_SUITE_P(HttpLayer, BlockedHandlers, testing::Bool(),
                         [](const auto& info) { return info.param ? "NamedLong" : "Unnamed"; });

// Two Host or two Origin headers: which one counts is anyone's guess, so
// neither does.
TEST(HttpLayer, TwoHostOrOriginHeadersAreRefused) {
    TestServer s;
    const std::string own = "127.0.0.1:" + std::to_string(s.port());
    // head() has already written one Host line, so a Host in extra is the second. The cases "host"
    // and "ORIGIN" need header names to be compared without regard to case, and the equal Origins
    // show that repetition alone is refused.
    const struct {
        const char* what;
        std::string extra;  // header lines after the request's own Host line
        int status;
    } cases[] = {
        {"one of each", "Origin: http://" + own + "\r\n", 200},
        {"two Hosts", "Host: " + own + "\r\n", 400},
        {"a foreign second Host", "host: evil.example\r\n", 400},
        {"two Origins", "Origin: sproutdesk://app\r\nOrigin: http://evil.example\r\n", 400},
        {"two equal Origins", "Origin: sproutdesk://app\r\nORIGIN: sproutdesk://app\r\n", 400},
    };
    for (const auto& tc : cases) {
        RawConnection c(s.port());
        ASSERT_TRUE(c.send(head(s.port()) + tc.extra + "Connection: close\r\n\r\n")) << tc.what;
        const auto got = replies(c.readAll());
        ASSERT_EQ(got.size(), 1u) << tc.what;
        EXPECT_EQ(got[0].first, tc.status) << tc.what;
        if (tc.status == 400) {
            EXPECT_EQ(json::parse(got[0].second)["code"], 40000) << tc.what;
        }
    }
}

}  // namespace
}  // namespace sd::test
