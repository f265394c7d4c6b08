/*
 * Drives serve_asset, content_type_for and policy_with_hashes from outside and compares each
 * served body with the page file on disk. The serving tests follow a request path through several
 * steps: percent decoding, cutting the query and fragment, dropping a trailing slash, trying the
 * .html and folder-index candidates, and finally falling back to the index. For each request they
 * check the status, the content type and whether a Content-Security-Policy header is present.
 * Tests built on custom asset tables exercise an unreadable entry and an unreadable index. A log
 * capture checks that control bytes from a request never appear raw in a log line.
 */
#include "context/asset_serving.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "context/content_type.h"
#include "context/csp_policy.h"
#include "context/embedded_asset_data.h"
#include "support/custom_asset_table.h"
#include "support/log_capture.h"

namespace quorvel::context {
namespace {

// Reads in binary mode so bytes compare exactly; if the file cannot be opened, the iterators yield
// an empty string rather than throwing.
std::string page_file(const std::string& name) {
  std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/src/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A second policy header counts as a test failure, yet the later value is still the one returned.
std::optional<std::string> policy_header(const AssetResponse& response) {
  std::optional<std::string> found;
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Security-Policy") {
      EXPECT_FALSE(found.has_value()) << "policy header given twice";
      found = value;
    }
  }
  return found;
}

// policy is true exactly where the served file is an HTML page, even when the type comes out as
// SVG.
struct ServeCase {
  const char* request;
  const char* file;  // the page file whose bytes are served
  const char* content_type;
  bool policy;
};

TEST(AssetServing, RequestPathsFindTheirFiles) {
  const ApplicationContext context = build_generated_context(embedded_asset_source());
  // Percent escapes are decoded before matching, so %2E gives "." and %6D gives "m". The query or
  // fragment is cut at whichever of "?" and "#" comes first. An extensionless name also tries
  // name.html. Names that match nothing after decoding, including case mismatches and a bad escape
  // such as %zz, get index.html.
  const ServeCase cases[] = {
      {"/", "index.html", "text/html", true},
      {"", "index.html", "text/html", true},
      {"/index.html", "index.html", "text/html", true},
      {"/index.html/", "index.html", "text/html", true},
      {"/index.html?tab=1#top", "index.html", "text/html", true},
      {"/settings", "settings.html", "text/html", true},
      {"/settings/", "settings.html", "text/html", true},
      {"/settings.html", "settings.html", "text/html", true},
      {"/settings?x=/main.js", "settings.html", "text/html", true},
      {"/main.js", "main.js", "text/javascript", false},
      {"/main%2Ejs", "main.js", "text/javascript", false},
      {"/main.js#top?x", "main.js", "text/javascript", false},
      {"/%6Dain.js", "main.js", "text/javascript", false},
      {"/styles.css", "styles.css", "text/css", false},
      {"/favicon.ico", "index.html", "text/html", true},  // the fallback's bytes are sniffed as HTML
      {"/nothing", "index.html", "text/html", true},
      {"/Main.js", "index.html", "text/html", true},
      {"/main.js//", "index.html", "text/html", true},  // only one trailing "/" goes
      {"/%ff", "index.html", "text/html", true},
      {"/%zzmain.js", "index.html", "text/html", true},
      {"/logo.svg", "index.html", "image/svg+xml", true},  // ".svg" is typed by its extension
      {"/svg", "index.html", "text/html", true},           // a name without a dot is sniffed
      {"/logo.svg/", "index.html", "image/svg+xml", true},
      {"/logo%2Esvg", "index.html", "image/svg+xml", true},
      {"/logo.svg?x=1", "index.html", "image/svg+xml", true},
      {"/svg/x", "index.html", "text/html", true},
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.request);
    const AssetResponse response = serve_asset(context, c.request);
    // Even the fallback answers 200; only an unreadable index turns the answer into a 404, as a
    // later test shows.
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, page_file(c.file));
    EXPECT_EQ(response.content_type, c.content_type);
    EXPECT_EQ(policy_header(response).has_value(), c.policy);
  }
}

TEST(AssetServing, HtmlCarriesThePolicyWithTheScriptHash) {
  const ApplicationContext context = build_generated_context(embedded_asset_source());
  // The hash is the first one the asset table records for the index page; only script-src gains
  // it, and every other directive stays as configured.
  const std::string script_hash(context.assets.policy_hashes("/index.html").at(0).source);
  const std::string expected = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' " +
                               script_hash + "; img-src 'self' data:; connect-src 'self'";
  // Every HTML response carries this same header with the index's script hash, whether it serves
  // the index, another page or the fallback.
  for (const char* request : {"/", "/settings", "/nothing"}) {
    EXPECT_EQ(policy_header(serve_asset(context, request)), expected) << request;
  }
}

TEST(AssetServing, DamagedOrMissingFilesFallBackAndOnlyAMissingIndexFails) {
  testing::CustomAssetTable table;
  table.add("/index.html", testing::built_in_compressed("/index.html"));
  // Two bytes that are no valid stored entry leave /main.js unreadable, so the request gets the
  // index instead of an error.
  table.add("/main.js", {0x00, 0x01});
  table.add("/sub/page.html", testing::built_in_compressed("/settings.html"));
  const ApplicationContext context = build_generated_context(table.source());
  EXPECT_EQ(serve_asset(context, "/main.js").body, page_file("index.html"));
  // A backslash, written literally or as %5C, works like a slash here, and the extensionless form
  // still finds page.html.
  EXPECT_EQ(serve_asset(context, "/sub\\page.html").body, page_file("settings.html"));
  EXPECT_EQ(serve_asset(context, "/sub%5Cpage").body, page_file("settings.html"));

  testing::CustomAssetTable without_index;
  without_index.add("/main.js", testing::built_in_compressed("/main.js"));
  // A single invalid byte leaves the fallback itself unreadable, while /main.js stays servable.
  without_index.add("/index.html", {0xff});
  const ApplicationContext broken = build_generated_context(without_index.source());
  EXPECT_EQ(serve_asset(broken, "/main.js").status, 200);
  // Only when the index cannot be read does serving fail: status 404, an empty body and no headers
  // at all, not even the policy.
  const AssetResponse failed = serve_asset(broken, "/");
  EXPECT_EQ(failed.status, 404);
  EXPECT_TRUE(failed.body.empty());
  EXPECT_TRUE(failed.headers.empty());
}

TEST(AssetServing, ARequestPathCannotForgeALogLine) {
  const testing::LogCapture log;
  const ApplicationContext context = build_generated_context(embedded_asset_source());
  std::string request = "/";
  // Every byte at or below space is sent percent-encoded so the request stays one path; the log
  // must still show none of those bytes raw.
  for (const char c : testing::kForgingName) {
    const auto byte = static_cast<unsigned char>(c);
    request += byte <= ' ' ? fmt::format("%{:02X}", static_cast<unsigned>(byte)) : std::string(1, c);
  }
  EXPECT_EQ(serve_asset(context, request).body, page_file("index.html"));
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3U);  // the path, with ".html", with "/index.html"
  // The name must appear exactly as kForgingNameShown renders it, which fixes the escaped form
  // rather than accepting any escaping.
  EXPECT_TRUE(lines[0].ends_with("DEBUG belvik_lib::context: Asset \"/" + std::string(testing::kForgingNameShown) +
                                 "\" not found"))
      << lines[0];
  EXPECT_TRUE(std::ranges::none_of(lines, testing::holds_control_byte));
}

TEST(AssetServing, FolderIndexIsTriedBeforeTheFallback) {
  testing::CustomAssetTable table;
  table.add("/index.html", testing::built_in_compressed("/index.html"));
  table.add("/docs/index.html", testing::built_in_compressed("/settings.html"));
  const ApplicationContext context = build_generated_context(table.source());
  // A folder request tries folder/index.html before the root fallback, with or without the
  // trailing slash.
  EXPECT_EQ(serve_asset(context, "/docs").body, page_file("settings.html"));
  EXPECT_EQ(serve_asset(context, "/docs/").body, page_file("settings.html"));
}

// The leading bytes are read first. After optional white space, a doctype, a comment or a known
// tag ended by a blank or ">" gives text/html whatever the extension. The one exception is an
// exact lower-case .svg extension, which wins even then. Otherwise the last extension, compared
// case-sensitively, picks the type. A dotless last segment is looked up whole, yet it never counts
// as SVG. An unknown type with non-HTML bytes still ends at text/html.
TEST(ContentType, SignatureFirstThenExtension) {
  struct Case {
    const char* path;
    const char* bytes;
    const char* type;
  };
  const Case cases[] = {
      {"a.js", "<!DOCTYPE html><html>", "text/html"},
      {"a.js", " \r\n\t<HTML lang=en>", "text/html"},
      {"a.json", "<p>x</p>", "text/html"},
      {"a.json", "<!-- note -->", "text/html"},
      {"a.json", "<pre>", "application/json"},  // not a tag that marks HTML
      {"a.txt", "<html", "text/plain"},         // a tag must be ended by a blank or ">"
      {"a.svg", "<html>", "image/svg+xml"},
      {"svg", "<html>", "text/html"},  // no extension: the signature decides
      {"svg", "x", "text/html"},       // and the whole name is no SVG either
      {"a.svg.js", "<html>", "text/html"},
      {"a.SVG", "<html>", "text/html"},
      {"a.js", "const a = 1;", "text/javascript"},
      {"a.mjs", "", "text/javascript"},
      {"a.css", ":root {}", "text/css"},
      {"a.less", "", "text/css"},
      {"a.sass", "", "text/css"},
      {"a.styl", "", "text/css"},
      {"a.json", "{}", "application/json"},
      {"a.jsonld", "{}", "application/ld+json"},
      {"a.csv", "1,2", "text/csv"},
      {"a.ico", "", "image/vnd.microsoft.icon"},
      {"a.mp4", "", "video/mp4"},
      {"a.rtf", "", "application/rtf"},
      {"a.bin", "", "application/octet-stream"},
      {"a.JS", "x", "text/html"},  // extensions compare exactly
      {"a.png", "x", "text/html"},
      {"js", "x", "text/javascript"},  // a path without "." counts whole
      {"dir.css/file", "x", "text/html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.path, c.bytes), c.type) << c.path << " / " << c.bytes;
  }
}

// Each hash is appended, in the given order, to the end of its kind's directive. Directives are
// trimmed, their tokens rejoined with single spaces, and empty ones dropped. A policy with no
// script-src or style-src gains no such directive, so those hashes vanish, and with no hashes the
// policy comes back unchanged.
TEST(PolicyWithHashes, AddsEachKindToItsDirective) {
  const CspHashSource hashes[] = {
      {CspHashKind::Script, "'sha256-s1'"}, {CspHashKind::Style, "'sha256-t1'"}, {CspHashKind::Script, "'sha256-s2'"}};
  struct Case {
    const char* policy;
    const char* expected;
  };
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'",
       "default-src 'self'; script-src 'self' 'sha256-s1' 'sha256-s2'; style-src 'self' 'unsafe-inline' 'sha256-t1'"},
      {"  script-src   'self' ;;img-src data: ;", "script-src 'self' 'sha256-s1' 'sha256-s2'; img-src data:"},
      {"default-src 'self'", "default-src 'self'"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(policy_with_hashes(c.policy, hashes), c.expected) << c.policy;
  }
  EXPECT_EQ(policy_with_hashes("script-src 'self'; style-src 'self'", {}), "script-src 'self'; style-src 'self'");
}

}  // namespace
}  // namespace quorvel::context
