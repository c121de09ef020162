#include "net/http/http_auth.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/http/http_challenge.h"
#include "platform/util/http1_syntax.h"
#include "support/python_oracle.h"

// The texts of the answers to challenges: Digest against published vectors
// and Python's hashlib, Basic, the client nonce, and the replacement of an
// earlier answer in the request text.
namespace {

// The value of one parameter of a header line: a quoted one as the server
// reads it, its quoted-pairs unescaped.
std::string Param(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "<absent>";
  const size_t begin = at + name.size() + 2;
  if (line[begin] == '"') {
    std::string_view rest = std::string_view(line).substr(begin);
    std::string value;
    return http1::TakeQuotedString(&rest, &value) ? value : "<malformed>";
  }
  const size_t end = line.find_first_of(",\r", begin);
  return line.substr(begin, end - begin);
}

std::string Digest(std::string_view challenge, std::string_view request, std::string_view user,
                   std::string_view password, std::string_view cnonce, std::string_view body = {},
                   bool for_proxy = false) {
  std::string line;
  if (!BuildDigestAuthorization(for_proxy, challenge, request, body, user, password, cnonce,
                                &line)) {
    return "<refused>";
  }
  return line;
}

TEST(HttpDigest, PublishedVectors) {
  struct Case {
    const char* name;
    const char* challenge;
    const char* user;
    const char* password;
    const char* cnonce;
    const char* response;
  };
  const Case kCases[] = {
      {"RFC 7616 3.9.1 MD5",
       "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
       "Mufasa", "Circle of Life", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
       "8ca523f5e9506fed4657c9700eebdbec"},
      {"RFC 7616 3.9.1 SHA-256",
       "realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
       "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
       "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
       "Mufasa", "Circle of Life", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
       "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
      {"RFC 2617 3.5",
       "realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
       "Mufasa", "Circle Of Life", "0a4f113b", "6629fae49393a05397450978507c4ef1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string line = Digest(c.challenge, "GET /dir/index.html HTTP/1.1\r\nHost: h\r\n",
                                    c.user, c.password, c.cnonce);
    EXPECT_EQ(Param(line, "response"), c.response) << line;
  }
  // The whole line of the first vector, as RFC 7616 shows it (but for the
  // order of its parameters and the "userhash" this challenge did not ask
  // about).
  EXPECT_EQ(Digest(kCases[0].challenge, "GET /dir/index.html HTTP/1.1\r\n", "Mufasa",
                   "Circle of Life", kCases[0].cnonce),
            "Authorization: Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
            "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", "
            "algorithm=MD5, response=\"8ca523f5e9506fed4657c9700eebdbec\", qop=auth, "
            "nc=00000001, cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", "
            "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"\r\n");
}

// What RFC 7616 asks of each variant, computed by Python's hashlib.
constexpr const char* kDigestOracle = R"(import hashlib, sys
def H(algorithm, text):
    name = {'md5': 'md5', 'sha-256': 'sha256', 'sha-512-256': 'sha512_256'}[
        algorithm.lower().removesuffix('-sess')]
    return hashlib.new(name, text.encode()).hexdigest()
for line in open(sys.argv[1]):
    alg, user, realm, pw, nonce, cnonce, method, uri, qop, body, userhash = \
        line.rstrip('\n').split('\t')
    ha1 = H(alg, f'{user}:{realm}:{pw}')
    if alg.lower().endswith('-sess'):
        ha1 = H(alg, f'{ha1}:{nonce}:{cnonce}')
    a2 = f'{method}:{uri}'
    if qop == 'auth-int':
        a2 += ':' + H(alg, body)
    ha2 = H(alg, a2)
    if qop:
        response = H(alg, f'{ha1}:{nonce}:00000001:{cnonce}:{qop}:{ha2}')
    else:
        response = H(alg, f'{ha1}:{nonce}:{ha2}')
    name = H(alg, f'{user}:{realm}') if userhash.lower() == 'true' else user
    print(f'{name}\t{response}')
)";

const std::string kLongRealmText(3000, 'r');
const std::string kLongNonceText(60000, 'n');
const char* const kLongRealm = kLongRealmText.c_str();
const char* const kLongNonce = kLongNonceText.c_str();

TEST(HttpDigest, VariantsMatchPythonHashlib) {
  struct Case {
    const char* algorithm;
    const char* realm;
    const char* nonce;
    const char* qop_offered;  // nullptr: no qop parameter
    const char* qop_used;
    const char* method;
    const char* body;
    const char* userhash;  // nullptr: no userhash parameter
  };
  const Case kCases[] = {
      {"SHA-512-256", "api@example.org", "5TsQWLVdgBdmrQ0XsxbDODV+57QdFR34I9HAbC/RVvkK", "auth",
       "auth", "GET", "", nullptr},
      {"SHA-512-256-sess", "r", "n1", "auth", "auth", "GET", "", nullptr},
      {"MD5-sess", "r", "n2", "auth", "auth", "GET", "", nullptr},
      {"SHA-256-sess", "r", "n3", nullptr, "", "HEAD", "", nullptr},
      {"md5", "private area", "base64+nonce/with==", "auth-int", "auth-int", "GET", "", nullptr},
      {"SHA-256", "r", "n4", "auth-int", "auth-int", "POST", "a=1&b=2", nullptr},
      {"SHA-512-256", "api@example.org", "n5", "auth", "auth", "GET", "", "true"},
      {"SHA-256", "r", "n6", "auth", "auth", "GET", "", "TRUE"},
      {"MD5", "r", "n7", "auth", "auth", "GET", "", "false"},
      {"MD5", "r", "n8", nullptr, "", "GET", "", nullptr},
      // Values as the server means them, sent as quoted strings with their
      // quoted-pairs: the digests take the values, not their escapes.
      {"MD5", "say \"hi\"", "n9", "auth", "auth", "GET", "", nullptr},
      {"SHA-256", "back\\slash \\\"both\\\"", "n\"10\"", "auth", "auth", "GET", "", "true"},
      {"SHA-512-256", kLongRealm, kLongNonce, "auth", "auth", "GET", "", nullptr},
  };
  const std::string cnonce = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string user = "J\xc3\xa4son Doe";
  const std::string password = "Secret, or not";
  std::vector<std::string> oracle_input;
  std::vector<std::string> lines;
  for (const Case& c : kCases) {
    std::string challenge = "realm=" + http1::QuoteString(c.realm).value() +
                            ", nonce=" + http1::QuoteString(c.nonce).value() +
                            ", algorithm=" + c.algorithm;
    if (c.qop_offered != nullptr) challenge += std::string(", qop=\"") + c.qop_offered + "\"";
    if (c.userhash != nullptr) challenge += std::string(", userhash=") + c.userhash;
    const std::string request = std::string(c.method) + " /d/f.bin?x=1 HTTP/1.1\r\nHost: h\r\n";
    lines.push_back(Digest(challenge, request, user, password, cnonce, c.body));
    oracle_input.push_back(std::string(c.algorithm) + "\t" + user + "\t" + c.realm + "\t" +
                           password + "\t" + c.nonce + "\t" + cnonce + "\t" + c.method +
                           "\t/d/f.bin?x=1\t" + c.qop_used + "\t" + c.body + "\t" +
                           (c.userhash != nullptr ? c.userhash : ""));
  }
  const std::vector<std::string> expected = upd::test::RunPythonOracle(kDigestOracle, oracle_input);
  ASSERT_EQ(expected.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    EXPECT_EQ(Param(line, "username") + "\t" + Param(line, "response"), expected[i]);
    EXPECT_EQ(Param(line, "realm"), c.realm);
    EXPECT_EQ(Param(line, "nonce"), c.nonce);
    EXPECT_EQ(Param(line, "algorithm"), c.algorithm);  // as the challenge wrote it
    EXPECT_EQ(Param(line, "uri"), "/d/f.bin?x=1");
    const bool has_qop = *c.qop_used != '\0';
    EXPECT_EQ(Param(line, "qop"), has_qop ? c.qop_used : "<absent>");
    EXPECT_EQ(Param(line, "nc"), has_qop ? "00000001" : "<absent>");
    EXPECT_EQ(Param(line, "cnonce"), has_qop ? cnonce : "<absent>");
    const bool hashed = c.userhash != nullptr && std::string(c.userhash) != "false";
    EXPECT_EQ(Param(line, "userhash"),
              c.userhash == nullptr ? "<absent>" : (hashed ? "true" : "false"));
  }
}

TEST(HttpDigest, AnswersForTheProxyWithTheAbsoluteTarget) {
  const std::string line =
      Digest("realm=\"p\", nonce=\"n\", qop=auth", "GET http://h:81/d/f HTTP/1.1\r\n", "u", "pw",
             "c", {}, /*for_proxy=*/true);
  EXPECT_TRUE(line.starts_with("Proxy-Authorization: Digest username=\"u\"")) << line;
  EXPECT_EQ(Param(line, "uri"), "http://h:81/d/f");
  const std::string connect =
      Digest("realm=\"p\", nonce=\"n\"", "CONNECT h:443 HTTP/1.1\r\n", "u", "pw", "c", {}, true);
  EXPECT_EQ(Param(connect, "uri"), "h:443");
}

TEST(HttpDigest, RefusesWhatCannotBeAnswered) {
  struct Case {
    const char* name;
    const char* challenge;
    const char* user;
    const char* request;
  };
  const char* kGet = "GET /f HTTP/1.1\r\n";
  const Case kCases[] = {
      {"no nonce", "realm=\"r\", qop=auth", "u", kGet},
      {"no realm", "nonce=\"n\", qop=auth", "u", kGet},
      {"unknown algorithm", "realm=\"r\", nonce=\"n\", algorithm=SHA-1", "u", kGet},
      {"only unknown protections", "realm=\"r\", nonce=\"n\", qop=\"auth-conf\"", "u", kGet},
      {"line break in the user", "realm=\"r\", nonce=\"n\"", "a\r\nX-Forged: 1", kGet},
      {"line break in an unquoted nonce", "realm=\"r\", nonce=a\r\nX-Forged: 1", "u", kGet},
      {"control character in the opaque", "realm=\"r\", nonce=\"n\", opaque=\"a\x01\"", "u", kGet},
      {"unclosed quote in the realm", "realm=\"r, nonce=\"n\"x", "u", kGet},
      {"text after the realm's quotes", "realm=\"r\"x, nonce=\"n\"", "u", kGet},
      {"no request line", "realm=\"r\", nonce=\"n\"", "u", "GET\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string line = "untouched";
    EXPECT_FALSE(
        BuildDigestAuthorization(false, c.challenge, c.request, {}, c.user, "p", "c", &line));
    EXPECT_EQ(line, "untouched");
  }
  // "auth" is chosen among the offered protections; "auth-int" when alone
  // beside unknown ones.
  EXPECT_EQ(Param(Digest("realm=r, nonce=n, qop=\"auth-int, auth\"", kGet, "u", "p", "c"), "qop"),
            "auth");
  EXPECT_EQ(Param(Digest("realm=r, nonce=n, qop=\"x, auth-int\"", kGet, "u", "p", "c"), "qop"),
            "auth-int");
}

// Quotes and backslashes are no reason to refuse: they go back as quoted
// pairs, so the server reads what it sent and the user it knows.
TEST(HttpDigest, QuotedPairsGoBackEscaped) {
  const std::string line = Digest("realm=\"say \\\"hi\\\"\", nonce=\"a\\\\b\", opaque=\"x\\y\"",
                                  "GET /f HTTP/1.1\r\n", "a\"b", "p", "c");
  EXPECT_NE(line.find("username=\"a\\\"b\", realm=\"say \\\"hi\\\"\", nonce=\"a\\\\b\""),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(", opaque=\"xy\"\r\n"), std::string::npos) << line;
  EXPECT_EQ(Param(line, "realm"), "say \"hi\"");
  EXPECT_EQ(Param(line, "nonce"), "a\\b");
}

TEST(HttpBasic, HeaderLines) {
  struct Case {
    bool for_proxy;
    std::string user;
    std::string password;
    const char* line;  // nullptr: refused
  };
  const Case kCases[] = {
      {false, "Aladdin", "open sesame", "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
      {true, "Aladdin", "open sesame",
       "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
      {false, "u", "", "Authorization: Basic dTo=\r\n"},
      {false, "", "p", nullptr},
      // 381 bytes of credentials still fit the encoding buffer, 382 do not;
      // the text is refused rather than cut.
      {false, std::string(190, 'u'), std::string(190, 'p'), "fits"},
      {false, std::string(191, 'u'), std::string(190, 'p'), nullptr},
      {false, std::string(600, 'u'), std::string(600, 'p'), nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.user.substr(0, 10) + ":" + c.password.substr(0, 10));
    std::string line = "untouched";
    const bool built = BuildBasicAuthorization(c.for_proxy, c.user, c.password, &line);
    if (c.line == nullptr) {
      EXPECT_FALSE(built);
      EXPECT_EQ(line, "untouched");
    } else if (std::string(c.line) == "fits") {
      EXPECT_TRUE(built);
      EXPECT_EQ(line.size(), std::string("Authorization: Basic \r\n").size() + 508);
    } else {
      EXPECT_TRUE(built);
      EXPECT_EQ(line, c.line);
    }
  }
}

TEST(HttpAuthHeader, ReplacesOnlyWholeHeaderNames) {
  const std::string head =
      "GET http://h/f HTTP/1.1\r\nHost: h\r\nProxy-Authorization: Basic cDpx\r\n"
      "authorization: Basic b2xk\r\nX-Authorization-Note: Authorization: kept\r\n"
      "Authorization-Info: kept\r\nAuthorization: Digest old\r\n";
  std::string request = head;
  ReplaceHeaderLine(&request, "Authorization", "Authorization: Basic bmV3\r\n");
  EXPECT_EQ(request,
            "GET http://h/f HTTP/1.1\r\nHost: h\r\nProxy-Authorization: Basic cDpx\r\n"
            "X-Authorization-Note: Authorization: kept\r\nAuthorization-Info: kept\r\n"
            "Authorization: Basic bmV3\r\n");
  ReplaceHeaderLine(&request, "Proxy-Authorization", "Proxy-Authorization: Basic cjpz\r\n");
  EXPECT_EQ(request,
            "GET http://h/f HTTP/1.1\r\nHost: h\r\nX-Authorization-Note: Authorization: kept\r\n"
            "Authorization-Info: kept\r\nAuthorization: Basic bmV3\r\n"
            "Proxy-Authorization: Basic cjpz\r\n");
}

TEST(HttpCnonce, LowerCaseHexOfTheAskedLength) {
  for (const size_t size :
       {size_t{1}, size_t{2}, size_t{10}, size_t{17}, size_t{18}, kHttpCnonceDigits + 1}) {
    SCOPED_TRACE(size);
    std::string buffer(size + 1, '#');
    MakeCnonce(buffer.data(), size);
    EXPECT_EQ(buffer[size - 1], '\0');
    EXPECT_EQ(buffer[size], '#');  // nothing written past the size
    const std::string text(buffer.c_str());
    EXPECT_EQ(text.size(), size - 1);
    for (const char c : text) EXPECT_TRUE(std::isxdigit(c) && !std::isupper(c)) << text;
  }
  char untouched = '#';
  MakeCnonce(&untouched, 0);
  EXPECT_EQ(untouched, '#');
}

TEST(HttpCnonce, NeverRepeatsWithinOrAcrossThreads) {
  std::set<std::string> seen;
  auto draw = [] {
    char cnonce[kHttpCnonceDigits + 1];
    MakeCnonce(cnonce, sizeof cnonce);
    return std::string(cnonce);
  };
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(seen.insert(draw()).second);
  // Each thread seeds its own generator: threads do not draw the same values.
  std::vector<std::string> drawn(4);
  std::vector<std::thread> threads;
  for (std::string& out : drawn) threads.emplace_back([&out, &draw] { out = draw(); });
  for (std::thread& t : threads) t.join();
  for (const std::string& d : drawn) EXPECT_TRUE(seen.insert(d).second) << d;
}

}  // namespace
