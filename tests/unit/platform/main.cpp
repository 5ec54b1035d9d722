// The platform tests run on the display that tests/support/with-xvfb.sh provides, with the web
// profile in a directory of their own.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string home = g_dir_make_tmp("brenk-platform-test-XXXXXX", nullptr);
  g_setenv("XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), TRUE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
  int rc = RUN_ALL_TESTS();
  std::string rm = "rm -rf '" + home + "'";
  (void)!std::system(rm.c_str());
  return rc;
}
