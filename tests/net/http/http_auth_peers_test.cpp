#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "http_test_data.h"
#include "net/http/http_auth.h"
#include "net/http/http_transport.h"
#include "platform/util/buffer.h"
#include "platform/util/update_errors.h"
#include "support/curl_client.h"
#include "support/net_servers.h"
#include "support/peer_process.h"
#include "support/python_oracle.h"
#include "support/temp_dir.h"
#include "support/test_bytes.h"
#include "testhost/event_host.h"

// Answers to 401 and 407 challenges against real servers and proxies: nginx
// and Apache Basic, Apache Digest (also with a realm of kilobytes), squid
// Basic and Digest (plain requests and CONNECT tunnels), tinyproxy, both a
// proxy and a server asking in one request, and long and escaped challenges
// checked by a hashlib peer.
namespace {

using upd::test::AccessLogEntry;
using upd::test::ApacheServer;
using upd::test::Contents;
using upd::test::Count;
using upd::test::Credential;
using upd::test::Curl;
using upd::test::CurlResult;
using upd::test::HttpResponse;
using upd::test::NetServer;
using upd::test::NginxServer;
using upd::test::PeerProcess;
using upd::test::PythonPath;
using upd::test::SourcePath;
using upd::test::ScriptedConnection;
using upd::test::ScriptedPeer;
using upd::test::SquidProxy;
using upd::test::TempDir;
using upd::test::TinyProxy;
using upd::test::WriteFile;
using upd::testhost::EventHost;
namespace script = upd::test::script;

// A JSON string of latin-1 text.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Python's urllib answering a Digest challenge: the body, or the error.
constexpr const char* kUrllibDigest = R"(import sys, urllib.request
for line in open(sys.argv[1]):
    url, user, password = line.rstrip('\n').split('\t')
    manager = urllib.request.HTTPPasswordMgrWithDefaultRealm()
    manager.add_password(None, url, user, password)
    opener = urllib.request.build_opener(urllib.request.HTTPDigestAuthHandler(manager))
    try:
        print(opener.open(url).read().decode().strip())
    except Exception as error:
        print('refused:', error)
)";

class HttpAuthPeersTest : public ::testing::Test {
 protected:
  std::string parent() const { return dir_.path().string(); }

  // nginx asking for Basic under /basic/ ("{PLAIN}" password entries).
  NginxServer& StartNginxBasic(const std::vector<Credential>& users) {
    std::string lines;
    for (const Credential& u : users) lines += u.user + ":{PLAIN}" + u.password + "\n";
    const std::string file = dir_.file("nginx.users");
    WriteFile(file, lines);
    nginx_ = std::make_unique<NginxServer>(
        parent(), NginxServer::Options().ServerConf("location /basic/ { auth_basic \"nginx area\"; "
                                                    "auth_basic_user_file " +
                                                    file + "; }"));
    EXPECT_TRUE(nginx_->running());
    nginx_->PutFile("basic/f.txt", content_);
    nginx_->PutFile("open/f.txt", content_);
    return *nginx_;
  }

  void SetUser(const std::string& user, const std::string& password) {
    config_.server_user = user;
    config_.server_password = password;
  }

  void UseProxy(const NetServer& proxy, const std::string& user, const std::string& password) {
    config_.proxy.enabled = true;
    config_.proxy.host = "127.0.0.1";
    config_.proxy.port = proxy.port();
    config_.proxy.user = user;
    config_.proxy.password = password;
  }

  // A download of host_port + path + file, with the HEAD before the GET.
  UPD_ERROR Fetch(CHttpTransport& http, const std::string& host_port, const std::string& path,
                  CBuffer* body, bool skip_head = false) {
    host_text_ = host_port;
    path_ = path;
    HttpRequestParams params;
    params.host = host_text_;
    params.path = path_;
    params.file = "f.txt";
    params.skip_head = skip_head;
    const UPD_ERROR result =
        http.DownloadToBuffer(params, body, config_, &response_, 0, 0, nullptr);
    http.CloseConnection();
    return result;
  }

  TempDir dir_;
  std::unique_ptr<NginxServer> nginx_;
  std::string host_text_;
  std::string path_;
  const std::string content_ = "behind a login\n";
  FetchConfig config_;
  CTcpProtocol tcp_;
  CHttpTransport http_{tcp_, false};
  _HTTP_RESPONSE_INFO response_{};
};

TEST_F(HttpAuthPeersTest, NginxBasic) {
  NginxServer& web = StartNginxBasic({{"u", "p w!d"}, {"empty", ""}});
  struct Case {
    const char* user;
    const char* password;
    UPD_ERROR result;
    const char* logged_user;  // of the answer
  };
  const Case kCases[] = {
      {"u", "p w!d", kUpdOk, "u"},
      {"u", "wrong", kUpdAccessDenied, "u"},
      {"empty", "", kUpdOk, "empty"},
      {"empty", "x", kUpdAccessDenied, "empty"},
  };
  size_t logged = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.user) + ":" + c.password);
    SetUser(c.user, c.password);
    CBuffer body;
    EXPECT_EQ(Fetch(http_, web.HostPort(), "/basic/", &body), c.result);
    if (c.result == kUpdOk) {
      EXPECT_EQ(Contents(body), content_);
    }
    // The HEAD meets the challenge; the GET answers it, once.
    logged += 2;
    const std::vector<AccessLogEntry> log = web.AccessLog(logged);
    ASSERT_EQ(log.size(), logged);
    EXPECT_EQ(log[logged - 2].request, "HEAD /basic/f.txt HTTP/1.1");
    EXPECT_EQ(log[logged - 2].status, 401);
    EXPECT_EQ(log[logged - 1].request, "GET /basic/f.txt HTTP/1.1");
    EXPECT_EQ(log[logged - 1].status, c.result == kUpdOk ? 200 : 401);
    EXPECT_EQ(log[logged - 1].user, c.logged_user);
  }
  // Without a user the challenge stays unanswered: no header goes out.
  SetUser("", "p");
  CBuffer body;
  EXPECT_EQ(Fetch(http_, web.HostPort(), "/basic/", &body), kUpdAccessDenied);
  const std::vector<AccessLogEntry> log = web.AccessLog(logged + 1);
  ASSERT_EQ(log.size(), logged + 1);
  EXPECT_EQ(log.back().user, "-");
  // A server that asks for nothing gets no credentials either.
  SetUser("u", "p w!d");
  EXPECT_EQ(Fetch(http_, web.HostPort(), "/open/", &body), kUpdOk);
  EXPECT_EQ(web.AccessLog(logged + 3).back().user, "-");
}

TEST_F(HttpAuthPeersTest, ApacheDigestAndBasic) {
  // A realm with a blank; Apache offers MD5 with qop "auth".
  ApacheServer web(parent(), ApacheServer::Options()
                                 .DigestUser("digest-user", "secret one")
                                 .BasicUser("basic-user", "secret two")
                                 .Realm("private area"));
  ASSERT_TRUE(web.running());
  web.PutFile("digest/f.txt", content_);
  web.PutFile("basic/f.txt", content_);
  struct Case {
    const char* path;
    const char* user;
    const char* password;
    UPD_ERROR result;
  };
  const Case kCases[] = {
      {"/digest/", "digest-user", "secret one", kUpdOk},
      {"/digest/", "digest-user", "secret One", kUpdAccessDenied},
      {"/digest/", "nobody", "secret one", kUpdAccessDenied},
      {"/basic/", "basic-user", "secret two", kUpdOk},
      {"/basic/", "basic-user", "secret one", kUpdAccessDenied},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.user + ":" + c.password);
    SetUser(c.user, c.password);
    CBuffer body;
    EXPECT_EQ(Fetch(http_, web.HostPort(), c.path, &body), c.result);
    if (c.result == kUpdOk) {
      EXPECT_EQ(Contents(body), content_);
    }
    // curl, answering the same server, agrees on what the fixture accepts.
    const std::string auth = std::string(c.path) == "/basic/" ? "--basic" : "--digest";
    const CurlResult curl = Curl("-o /dev/null -w '%{http_code}' " + auth + " -u '" + c.user + ":" +
                                 c.password + "' " + web.Url(std::string(c.path) + "f.txt"));
    ASSERT_EQ(curl.status, 0);
    EXPECT_EQ(curl.out, c.result == kUpdOk ? "200" : "401");
  }
  const std::vector<AccessLogEntry> log = web.AccessLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const AccessLogEntry& e) {
    return e.user == "digest-user" && e.status == 200;
  }));
}

// A realm of kilobytes makes a challenge line longer than the old line
// limit; Apache checks the answer, and Python's urllib agrees on the fixture
// (curl does not answer realms past its own 1 KiB limit).
TEST_F(HttpAuthPeersTest, ApacheDigestWithALongRealm) {
  const std::string realm(5000, 'r');
  ApacheServer web(parent(), ApacheServer::Options().DigestUser("digest-user", "secret one")
                                 .Realm(realm));
  ASSERT_TRUE(web.running());
  web.PutFile("digest/f.txt", content_);
  SetUser("digest-user", "secret one");
  CBuffer body;
  ASSERT_EQ(Fetch(http_, web.HostPort(), "/digest/", &body), kUpdOk);
  EXPECT_EQ(Contents(body), content_);
  // Apache logs a request after it answers: wait for the HEAD and the GET.
  const std::vector<AccessLogEntry> log = web.AccessLog(2);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const AccessLogEntry& e) {
    return e.user == "digest-user" && e.status == 200;
  }));
  EXPECT_EQ(upd::test::RunPythonOracle(kUrllibDigest, {web.Url("/digest/f.txt") +
                                                       "\tdigest-user\tsecret one"}),
            std::vector<std::string>{"behind a login"});
}

// Challenges as RFC 9110 allows them, answered: a realm holding escaped
// quotes and backslashes, nonces and opaque values of kilobytes. The peer
// writes each challenge as quoted strings and checks each answer with
// hashlib against the values it meant; the 200 may carry a long header of
// its own.
TEST_F(HttpAuthPeersTest, LongAndEscapedChallengesAgainstAHashlibPeer) {
  struct Case {
    const char* name;
    std::string realm;
    std::string nonce;
    std::string opaque;
    size_t filler;
  };
  const Case kCases[] = {
      {"escaped quotes", "say \"hi\"", "n0", "o", 0},
      {"backslashes", "C:\\area\\", "n\\1", "o\"p", 0},
      {"5 KB opaque", "area", "n2", std::string(5000, 'o'), 5000},
      {"60 KB opaque", "say \"hi\"", "n3", std::string(60000, 'o'), 60000},
      {"60 KB nonce", "area", std::string(60000, 'n'), "o", 0},
  };
  const std::string user = "digest \"user\"";
  const std::string password = "pass word";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string config = dir_.file(std::string("digest-") + c.name + ".json");
    WriteFile(config, "{\"realm\": " + Json(c.realm) + ", \"nonce\": " + Json(c.nonce) +
                          ", \"opaque\": " + Json(c.opaque) + ", \"user\": " + Json(user) +
                          ", \"password\": " + Json(password) + ", \"body\": " +
                          Json(content_) + ", \"filler\": " + std::to_string(c.filler) + "}");
    PeerProcess peer({PythonPath(), SourcePath("tests/net/http/digest_peer.py"), config});
    ASSERT_TRUE(peer.running());
    SetUser(user, password);
    CBuffer body;
    EXPECT_EQ(Fetch(http_, "127.0.0.1:" + peer.first_line(), "/d/", &body, /*skip_head=*/true),
              kUpdOk);
    EXPECT_EQ(Contents(body), content_);
  }
  // The peer is itself checked: curl's answer to a plain challenge passes,
  // a wrong password does not.
  const std::string config = dir_.file("digest-plain.json");
  WriteFile(config, "{\"realm\": \"area\", \"nonce\": \"n\", \"opaque\": \"o\", \"user\": "
                    "\"u\", \"password\": \"p w\", \"body\": \"ok\"}");
  PeerProcess peer({PythonPath(), SourcePath("tests/net/http/digest_peer.py"), config});
  ASSERT_TRUE(peer.running());
  const std::string url = "http://127.0.0.1:" + peer.first_line() + "/d/f.txt";
  EXPECT_EQ(Curl("--digest -u 'u:p w' " + url).out, "ok");
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' --digest -u 'u:p x' " + url).out, "401");
}

// Each kind of authenticating proxy, for a plain request (absolute target)
// and for a tunnel (a TLS transport over a plain connection speaks plain HTTP
// through the CONNECT tunnel, which shows what the proxy let through).
TEST_F(HttpAuthPeersTest, AuthenticatingProxies) {
  NginxServer web(parent());
  ASSERT_TRUE(web.running());
  web.PutFile("d/f.txt", content_);
  struct Case {
    const char* name;
    SquidProxy::Auth squid;  // kNone: tinyproxy
    const char* password;
    UPD_ERROR result;
  };
  const Case kCases[] = {
      {"squid basic", SquidProxy::Auth::kBasic, "proxy.pass", kUpdOk},
      {"squid basic, wrong", SquidProxy::Auth::kBasic, "proxy.pasS", kUpdProxyAuthRequired},
      {"squid digest", SquidProxy::Auth::kDigest, "proxy.pass", kUpdOk},
      {"squid digest, wrong", SquidProxy::Auth::kDigest, "wrong", kUpdProxyAuthRequired},
      {"squid offering both", SquidProxy::Auth::kBoth, "proxy.pass", kUpdOk},
      {"tinyproxy", SquidProxy::Auth::kNone, "proxy.pass", kUpdOk},
      // tinyproxy refuses wrong proxy credentials with a 401 of its own.
      {"tinyproxy, wrong", SquidProxy::Auth::kNone, "wrong", kUpdAccessDenied},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<NetServer> proxy;
    if (c.squid == SquidProxy::Auth::kNone) {
      proxy = std::make_unique<TinyProxy>(parent(), Credential{"proxy-user", "proxy.pass"});
    } else {
      proxy = std::make_unique<SquidProxy>(
          parent(), SquidProxy::Options().Authentication(c.squid).User("proxy-user", "proxy.pass"));
    }
    ASSERT_TRUE(proxy->running());
    UseProxy(*proxy, "proxy-user", c.password);
    for (const bool tunnel : {false, true}) {
      SCOPED_TRACE(tunnel ? "CONNECT" : "plain");
      CTcpProtocol tcp;
      CHttpTransport http(tcp, tunnel);
      CBuffer body;
      EXPECT_EQ(Fetch(http, web.HostPort(), "/d/", &body), c.result);
      if (c.result == kUpdOk) {
        EXPECT_EQ(Contents(body), content_);
      }
      EXPECT_FALSE(tcp.IsPlainMode());
    }
    if (c.squid != SquidProxy::Auth::kNone) {
      const std::vector<AccessLogEntry> log = proxy->AccessLog();
      const bool authenticated = std::any_of(log.begin(), log.end(), [](const AccessLogEntry& e) {
        return e.user == "proxy-user" && e.status == 200;
      });
      EXPECT_EQ(authenticated, c.result == kUpdOk);
    }
  }
}

// A proxy and the server behind it both ask: the request ends up with one
// answer for each, neither taking the other's line away.
TEST_F(HttpAuthPeersTest, ProxyAndServerBothAsk) {
  NginxServer& web = StartNginxBasic({{"server-user", "server pass"}});
  ApacheServer apache(parent(), ApacheServer::Options().DigestUser("server-user", "server pass"));
  ASSERT_TRUE(apache.running());
  apache.PutFile("digest/f.txt", content_);
  SetUser("server-user", "server pass");
  for (const SquidProxy::Auth kind : {SquidProxy::Auth::kBasic, SquidProxy::Auth::kDigest}) {
    SquidProxy proxy(parent(),
                     SquidProxy::Options().Authentication(kind).User("proxy-user", "proxy.pass"));
    ASSERT_TRUE(proxy.running());
    UseProxy(proxy, "proxy-user", "proxy.pass");
    CBuffer body;
    EXPECT_EQ(Fetch(http_, web.HostPort(), "/basic/", &body), kUpdOk);
    EXPECT_EQ(Contents(body), content_);
    CBuffer digest_body;
    EXPECT_EQ(Fetch(http_, apache.HostPort(), "/digest/", &digest_body), kUpdOk);
    EXPECT_EQ(Contents(digest_body), content_);
    // Through a tunnel the server's answer travels inside it.
    CTcpProtocol tcp;
    CHttpTransport tunnel(tcp, true);
    CBuffer tunnel_body;
    EXPECT_EQ(Fetch(tunnel, apache.HostPort(), "/digest/", &tunnel_body), kUpdOk);
    EXPECT_EQ(Contents(tunnel_body), content_);
  }
  const std::vector<AccessLogEntry> log = web.AccessLog(1);
  EXPECT_EQ(log.back().user, "server-user");

  // The bytes of the last request: exactly one line of each.
  ScriptedPeer proxy(
      parent(),
      {{script::ReadRequest(),
        script::Send(HttpResponse("HTTP/1.1 407 Proxy Authentication Required", "",
                                  "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                                  "Connection: keep-alive\r\n")),
        script::ReadRequest(),
        script::Send(HttpResponse("HTTP/1.1 401 Unauthorized", "",
                                  "WWW-Authenticate: Digest realm=\"srv\", nonce=\"n==\", "
                                  "qop=auth\r\nConnection: keep-alive\r\n")),
        script::ReadRequest(), script::Send(HttpResponse("HTTP/1.1 200 OK", "ok"))}});
  ASSERT_TRUE(proxy.running());
  UseProxy(proxy, "proxy-user", "proxy.pass");
  CBuffer body;
  EXPECT_EQ(Fetch(http_, "updates.example", "/d/", &body, /*skip_head=*/true), kUpdOk);
  const std::vector<ScriptedPeer::Request> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string& last = requests[2].raw;
  EXPECT_EQ(Count(last, "\r\nProxy-Authorization: "), 1) << last;
  EXPECT_EQ(Count(last, "\r\nAuthorization: "), 1) << last;
  EXPECT_NE(last.find("\r\nProxy-Authorization: Basic cHJveHktdXNlcjpwcm94eS5wYXNz\r\n"),
            std::string::npos)
      << last;
  EXPECT_NE(last.find("uri=\"http://updates.example/d/f.txt\""), std::string::npos) << last;
}

// A form POST answered with qop "auth-int": the digest covers the body that
// goes out again after the amended head.
TEST_F(HttpAuthPeersTest, AFormPostAnsweredWithItsBodyHash) {
  const std::string challenge = "realm=\"forms\", nonce=\"f0==\", qop=\"auth-int\"";
  ScriptedPeer server(
      parent(), {{script::ReadRequest(),
                  script::Send(HttpResponse(
                      "HTTP/1.1 401 Unauthorized", "",
                      "WWW-Authenticate: Digest " + challenge + "\r\nConnection: keep-alive\r\n")),
                  script::ReadRequest(), script::Send(HttpResponse("HTTP/1.1 200 OK", "done"))}});
  ASSERT_TRUE(server.running());
  SetUser("form-user", "form pass");
  const std::string host = server.HostPort();
  HttpRequestParams post;
  post.kind = kHttpKindFormPost;
  post.host = host;
  post.path = "/cgi-bin/";
  post.file = "form";
  post.body = "a=1&b=two";
  EXPECT_EQ(http_.Get(post, config_, &response_), kUpdOk);
  const std::vector<ScriptedPeer::Request> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& answer = requests[1].raw;
  EXPECT_TRUE(answer.ends_with("\r\n\r\na=1&b=two")) << answer;
  const size_t at = answer.find("cnonce=\"");
  ASSERT_NE(at, std::string::npos) << answer;
  const std::string cnonce = answer.substr(at + 8, 64);
  // The line made for this body, and not the one for an empty body.
  for (const bool with_body : {true, false}) {
    std::string expected;
    ASSERT_TRUE(BuildDigestAuthorization(false, challenge, answer, with_body ? post.body : "",
                                         "form-user", "form pass", cnonce, &expected));
    EXPECT_EQ(answer.find("\r\n" + expected) != std::string::npos, with_body) << answer;
  }
}

}  // namespace
