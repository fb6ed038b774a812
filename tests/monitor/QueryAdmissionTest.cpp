#include "monitor/QueryAdmission.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

namespace {

int Admitted(TQueryAdmission& admission, const std::string& asker, int queries, TQueryAdmission::TTime now)
{
    int admitted = 0;
    for (int i = 0; i < queries; ++i) admitted += admission.Admit(asker, now);
    return admitted;
}

} // namespace

// A flooding asker gets its share of each second and no more; another asker
// is answered all the same.
TEST(QueryAdmission, EachAskerGetsItsShareOfEachSecond)
{
    TQueryAdmission admission;
    const TQueryAdmission::TTime start{100s};
    EXPECT_EQ(Admitted(admission, ":1.7", 10000, start), TQueryAdmission::PerAsker);
    EXPECT_TRUE(admission.Admit(":1.8", start + 10ms));
    EXPECT_EQ(Admitted(admission, ":1.7", 100, start + 999ms), 0);
    EXPECT_EQ(Admitted(admission, ":1.7", 100, start + 1s), TQueryAdmission::PerAsker);
}

TEST(QueryAdmission, AllAskersTogetherGetTheTotalOfEachSecond)
{
    TQueryAdmission admission;
    const TQueryAdmission::TTime start{100s};
    int admitted = 0;
    // Ever new connections, too.
    for (int i = 0; i < 10 * TQueryAdmission::Total; ++i) admitted += Admitted(admission, ":1." + std::to_string(i), 5, start);
    EXPECT_EQ(admitted, TQueryAdmission::Total);
    EXPECT_FALSE(admission.Admit(":2.1", start));
    EXPECT_TRUE(admission.Admit(":2.1", start + 1s));
}
