// What a lab history's URL shows of itself, and the ids runs are known by.
#include <gtest/gtest.h>

#include <set>

#include "history/lab_history.h"
#include "records/run_id.h"

namespace {

TEST(LabHistoryUrl, APasswordIsNeverShown) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"postgresql://lab:s3cret@db.lab/velmo", "postgresql://lab:***@db.lab/velmo"},
      {"postgres://lab:p@ss@db/velmo?sslmode=require",
       "postgres://lab:***@db/velmo?sslmode=require"},
      {"postgresql:///velmo?host=/run/pg&password=s3cret&user=st",
       "postgresql:///velmo?host=/run/pg&password=***&user=st"},
      {"postgresql://st@db/velmo?password=s3cret", "postgresql://st@db/velmo?password=***"},
      {"postgresql://st@db:5433/velmo", "postgresql://st@db:5433/velmo"},
      {"postgresql:///velmo?host=/tmp/lab", "postgresql:///velmo?host=/tmp/lab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;
    EXPECT_TRUE(IsLabHistoryUrl(c.url));
  }
  for (const char* other : {"", "history.sqlite", "mysql://db/velmo", "postgresql:/x"})
    EXPECT_FALSE(IsLabHistoryUrl(other)) << other;
}

TEST(RunIds, NewOnesDifferAndDerivedOnesRepeatButTellTheirPartsApart) {
  std::set<std::string> made;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewRunId();
    EXPECT_TRUE(IsRunId(id)) << id;
    EXPECT_EQ(id[14], '4');
    made.insert(id);
  }
  EXPECT_EQ(made.size(), 1000u);
  const std::string a = DerivedRunId("2026-12-08T09:00:00Z", "DRIVE", "/dev/sg1", "DVD+R", "MID");
  EXPECT_EQ(a, DerivedRunId("2026-12-08T09:00:00Z", "DRIVE", "/dev/sg1", "DVD+R", "MID"));
  EXPECT_EQ(a[14], '8');
  EXPECT_TRUE(IsRunId(a));
  // A character moved from one part to the next is another run.
  EXPECT_NE(a, DerivedRunId("2026-12-08T09:00:00Z", "DRIVE/", "dev/sg1", "DVD+R", "MID"));
  EXPECT_NE(a, DerivedRunId("2026-12-08T09:00:01Z", "DRIVE", "/dev/sg1", "DVD+R", "MID"));
  for (const char* bad : {"", "not-a-uuid", "0123456789abcdef0123456789abcdef0123",
                          "01234567-89ab-cdef-0123-456789abcdeg"})
    EXPECT_FALSE(IsRunId(bad)) << bad;
}

}  // namespace
