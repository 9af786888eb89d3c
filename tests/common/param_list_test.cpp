/*
 * Checks ParamList, a list of NAME=value lines. Lookups ignore case and take the first matching
 * line. Setting a value rewrites the matching line in place or appends a new one, and setting
 * empty text deletes the line.
 */
#include "common/param_list.h"

#include <gtest/gtest.h>

namespace {

using common::ParamList;

TEST(ParamList, LooksNamesUpWithoutRegardToCaseAndTheFirstLineWins) {
    // Only the first '=' splits a line, so PATH reads a=b. A line without '=' reads as empty under
    // its own text.
    const ParamList list{"SERVER NAME=/a.fdb", "User Name=ana", "server name=/b.fdb", "PATH=a=b", "NOEQUALS"};
    EXPECT_EQ(list.value("Server Name"), "/a.fdb");
    EXPECT_EQ(list.value("USER NAME"), "ana");
    EXPECT_EQ(list.value("path"), "a=b");
    EXPECT_EQ(list.value("NOEQUALS"), "");
    EXPECT_EQ(list.value("missing"), "");
}

TEST(ParamList, SettingReplacesInPlaceWithTheSettersSpellingOrAppends) {
    ParamList list{"DriverName=Interbase", "DATABASE=old", "RoleName=RoleName"};
    // The rewritten line takes the setter's spelling DataBase rather than the stored DATABASE, and
    // keeps its position.
    list.setValue("DataBase", "/new.fdb");
    list.setValue("User_Name", "bob");
    const std::vector<std::string> expected{"DriverName=Interbase", "DataBase=/new.fdb", "RoleName=RoleName",
                                            "User_Name=bob"};
    EXPECT_EQ(list.lines(), expected);
}

TEST(ParamList, SettingEmptyTextRemovesTheLine) {
    ParamList list{"USER NAME=SYSDBA", "PASSWORD=pondrelay"};
    list.setValue("user name", "");
    // Removing a name that is not present leaves the list unchanged.
    list.setValue("Missing", "");
    const std::vector<std::string> expected{"PASSWORD=pondrelay"};
    EXPECT_EQ(list.lines(), expected);
    EXPECT_FALSE(list.contains("USER NAME"));
}

}  // namespace
