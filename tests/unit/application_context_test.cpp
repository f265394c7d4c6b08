/*
 * Checks that build_generated_context, given the embedded asset source, fills every part of the
 * context with fixed expected values: config, package info, main window, policy, icon, page
 * scripts, assets and access control. It also checks that the thunk variant builds into an
 * optional the caller owns and hands back that same object. Finally it checks that
 * parse_semantic_version accepts major.minor.patch with optional pre-release and build parts and
 * refuses every other form.
 */
#include "context/application_context.h"

#include <gtest/gtest.h>

#include <optional>

#include "context/embedded_asset_data.h"

namespace quorvel::context {
namespace {

TEST(ApplicationContext, DescribesTheProgramAndItsOneWindow) {
  const ApplicationContext context = build_generated_context(embedded_asset_source());

  EXPECT_EQ(context.config.product_name, "Quorvel");
  EXPECT_EQ(context.config.version, "0.1.1");
  EXPECT_FALSE(context.config.identifier.empty());
  EXPECT_EQ(context.package_info.name, "Quorvel");
  EXPECT_EQ(context.package_info.version,
            (SemanticVersion{.major = 0, .minor = 1, .patch = 1, .pre_release = "", .build = ""}));
  EXPECT_EQ(context.package_info.authors, "you");
  EXPECT_EQ(context.package_info.description, "Quorvel - AI agent completion & permission sound notifications");
  EXPECT_EQ(context.package_info.package_name, "belvik");

  const WindowDefinition& window = context.config.main_window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Quorvel");
  EXPECT_EQ(window.width, 480);
  EXPECT_EQ(window.height, 640);
  EXPECT_TRUE(window.center);

  EXPECT_EQ(context.config.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; "
            "connect-src 'self'");

  // A 16 by 16 icon at four RGBA bytes per pixel gives 16 * 16 * 4 = 1024 bytes, so the three
  // checks must agree with one another.
  EXPECT_EQ(context.default_window_icon.width, 16u);
  EXPECT_EQ(context.default_window_icon.height, 16u);
  EXPECT_EQ(context.default_window_icon.rgba.size(), 1024u);

  // ASSERT rather than EXPECT, because the three indexed reads below would go past the end if
  // fewer scripts were built.
  ASSERT_EQ(context.page_api_scripts.size(), 3u);
  EXPECT_NE(context.page_api_scripts[0].find("window.__QUORVEL__"), std::string_view::npos);
  EXPECT_NE(context.page_api_scripts[1].find("bridge.notification"), std::string_view::npos);
  EXPECT_NE(context.page_api_scripts[2].find("bridge.shell"), std::string_view::npos);
  EXPECT_TRUE(context.assets.get("/index.html").has_value());

  // The access control holds either a value or an error text, which is streamed into the failure
  // message; ASSERT stops the test before the dereference below could touch an error.
  ASSERT_TRUE(context.access_control.has_value()) << context.access_control.error();
  EXPECT_EQ(context.access_control->allowed(), shell::program_access_control()->allowed());
}

TEST(ApplicationContext, ThunkBuildsIntoThePlaceAndReturnsIt) {
  std::optional<ApplicationContext> place;
  // The returned reference must be the caller's own optional, not a separate copy, and the address
  // comparison proves it.
  std::optional<ApplicationContext>& returned = build_generated_context_thunk(embedded_asset_source(), place);
  EXPECT_EQ(&returned, &place);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->config.main_window.label, "main");
  EXPECT_EQ(place->assets.iter().size(), 4u);
}

TEST(SemanticVersion, ParsesTheStandardFormAndRefusesOthers) {
  EXPECT_EQ(parse_semantic_version("0.1.1"),
            (SemanticVersion{.major = 0, .minor = 1, .patch = 1, .pre_release = "", .build = ""}));
  EXPECT_EQ(parse_semantic_version("10.20.30-rc.1-x+build.007"),
            (SemanticVersion{.major = 10, .minor = 20, .patch = 30, .pre_release = "rc.1-x", .build = "build.007"}));
  // This is the largest 64-bit unsigned value, so it must parse, while the one-larger number in
  // the refusal list must fail.
  EXPECT_EQ(parse_semantic_version("18446744073709551615.0.0")->major, 18446744073709551615ULL);
  // The refusals cover too few or too many parts, leading zeros in numeric parts and in a numeric
  // pre-release identifier, and an empty pre-release or build after its marker. They also cover an
  // empty identifier between dots, an underscore, a prefix letter, trailing white space and
  // overflow.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b",
                           "1.2.3-a_b", "v1.2.3", "1.2.3 ", "18446744073709551616.0.0", "1..3"}) {
    EXPECT_FALSE(parse_semantic_version(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quorvel::context
