#include "catalogue/WavPaths.h"

#include <gtest/gtest.h>

TEST(WavPathsTest, EveryPathOfTheSchemeUsesSafeNames) {
    const QString app = QStringLiteral("/opt/q");
    EXPECT_EQ(DataFolder(app, "AB12"), "/opt/q/AB12");
    EXPECT_EQ(RecordingFolder("/opt/q/AB12", "day"), "/opt/q/AB12/day");
    EXPECT_EQ(RecordingPath("/opt/q/AB12", "day", "20240102030405"),
              "/opt/q/AB12/day/20240102030405");
    EXPECT_EQ(WavFolder(app, "AB12"), "/opt/q/AB12-WAV");
    EXPECT_EQ(WavSubfolder(app, "AB12", "day"), "/opt/q/AB12-WAV/day");
    EXPECT_EQ(WavPath(app, "AB12", "day", "20240102030405"),
              "/opt/q/AB12-WAV/day/20240102030405.wav");
    // Names from the radio cannot climb out of the folders they belong in.
    EXPECT_EQ(WavPath(app, "../x", "a/b", ".."), "/opt/q/_._x-WAV/a_b/__.wav");
    EXPECT_EQ(RecordingPath("/d", "..", "x\\y"), "/d/__/x_y");
    EXPECT_EQ(DataFolder(app, ""), "/opt/q/_");
    // A name that Qt would take for a resource path stays inside the folder too.
    EXPECT_EQ(DataFolder(app, ":::0025"), "/opt/q/_::0025");
    EXPECT_EQ(RecordingPath("/d", ":day", ":1"), "/d/_day/_1");
    // Nor is a folder hidden by a leading dot.
    EXPECT_EQ(DataFolder(app, ".0025"), "/opt/q/_0025");
    EXPECT_EQ(WavFolder(app, ".0025"), "/opt/q/_0025-WAV");
    // A recording that shares its time name with another is named after its copy number.
    EXPECT_EQ(RecordingFileName("20240102030405", 0), "20240102030405");
    EXPECT_EQ(RecordingFileName("20240102030405", 3), "20240102030405-3");
}
