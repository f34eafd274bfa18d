// Two user accounts of one group, made by the test, sharing a package database in a
// setgid folder: the files the engine keeps beside the database (its journal, its lock
// file) get the database file's permission bits and group whatever the umask of the
// user who creates them, so that the other user's changes work; and a journal the user
// cannot write is reported with its owner and mode before anything is changed. Needs
// root (useradd); skipped elsewhere.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/database_view.h"
#include "tests/e2e/program_run.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string output;
};

Ran Shell(const std::string& command) {
  Ran ran;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char buffer[512];
  while (p != nullptr && std::fgets(buffer, sizeof buffer, p) != nullptr) ran.output += buffer;
  const int status = p != nullptr ? pclose(p) : -1;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

class TwoUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make two user accounts";
    if (Shell("command -v useradd && command -v setpriv").status != 0) {
      GTEST_SKIP() << "useradd or setpriv is missing";
    }
    const std::string tag = std::to_string(getpid() % 100000);
    group_ = "vokbooks" + tag;
    users_ = {"vokone" + tag, "voktwo" + tag};
    ASSERT_EQ(Shell("groupadd " + group_).status, 0);
    made_ = true;
    for (const std::string& u : users_) {
      ASSERT_EQ(Shell("useradd -M -N -g " + group_ + " -s /bin/sh " + u).status, 0);
    }
    c_ = e2e::MakeTempDir("users/C");
    for (fs::path p = c_; p != p.root_path(); p = p.parent_path()) {
      chmod(p.c_str(), 0755);  // the users reach the folder
    }
    const struct group* g = getgrnam(group_.c_str());
    ASSERT_NE(g, nullptr);
    for (const char* sub : {"", "/VOKFB", "/CHARTS"}) {
      const std::string dir = c_ + sub;
      fs::create_directories(dir);
      ASSERT_EQ(chown(dir.c_str(), 0, g->gr_gid), 0);
      ASSERT_EQ(chmod(dir.c_str(), 02770), 0);
    }
    ASSERT_EQ(Shell("head -n 20 '" + std::string(VOK_SAMPLE_FILES) + "/KT.3' >'" + c_ +
                    "/CHARTS/KT.3' && chmod 0644 '" + c_ + "/CHARTS/KT.3'")
                  .status,
              0);
  }
  void TearDown() override {
    for (const std::string& u : users_) Shell("userdel " + u);
    if (made_) Shell("groupdel " + group_);
  }

  // The chart worker as user `user` with `umask`, loading accounts of `year`.
  Ran Load(int user, const char* umask, int year) {
    return Shell("env -u VOK_LOCKS setpriv --reuid=" + users_[std::size_t(user)] + " --regid=" +
                 group_ + " --init-groups sh -c 'umask " + umask + "; exec \"$0\" \"$@\"' '" +
                 CHART_WORKER + "' '" + c_ + "' '\\CHARTS' " + std::to_string(year));
  }

  mode_t Mode(const std::string& name) const {
    struct stat info {};
    return stat((c_ + "/VOKFB/" + name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  std::string group_;
  std::vector<std::string> users_;
  bool made_ = false;
  std::string c_;
};

TEST_F(TwoUsers, FilesBesideTheDatabaseTakeItsModeAndGroupWhateverTheUmask) {
  const Ran first = Load(0, "007", 91);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(Mode("VOKFB"), 0660u);
  // The first user's next run, with the common umask, makes the journal and the lock
  // file afresh: they must stay writable for the group.
  fs::remove(c_ + "/VOKFB/VOKFB.JNL");
  fs::remove(c_ + "/VOKFB/VOKFB.LCK");
  const Ran again = Load(0, "022", 92);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Mode("VOKFB.JNL"), 0660u);
  EXPECT_EQ(Mode("VOKFB.LCK"), 0660u);
  const Ran other = Load(1, "022", 93);
  EXPECT_EQ(other.status, 0) << other.output;
  for (const std::string& f : e2e::CheckDatabaseFile(c_ + "/VOKFB/VOKFB")) ADD_FAILURE() << f;
  EXPECT_EQ(e2e::StoredRecords(c_ + "/VOKFB/VOKFB", "KT").size(), 60u);
}

TEST_F(TwoUsers, AJournalTheUserCannotWriteIsNamedBeforeAnythingChanges) {
  ASSERT_EQ(Load(0, "007", 91).status, 0);
  ASSERT_EQ(chmod((c_ + "/VOKFB/VOKFB.JNL").c_str(), 0644), 0);
  const std::string before = e2e::ReadHostFile(c_ + "/VOKFB/VOKFB");
  const Ran other = Load(1, "022", 92);
  EXPECT_NE(other.status, 0);
  EXPECT_NE(other.output.find("VOKFB.JNL beside the database belongs to " + users_[0] + " (group " +
                              group_ + "), mode 0644"),
            std::string::npos)
      << other.output;
  EXPECT_EQ(e2e::ReadHostFile(c_ + "/VOKFB/VOKFB"), before) << "changed before the refusal";
}

}  // namespace

namespace {

// A user who may only read the database makes no lock file beside it and takes no
// locks there: nothing of theirs can keep out the user who writes the books.
TEST_F(TwoUsers, AUserWhoCannotWriteTheDatabaseMakesNoLockFile) {
  ASSERT_EQ(Load(0, "007", 91).status, 0);
  ASSERT_EQ(chmod((c_ + "/VOKFB/VOKFB").c_str(), 0640), 0);
  fs::remove(c_ + "/VOKFB/VOKFB.LCK");
  Load(1, "007", 92);  // fails to write, as it must
  EXPECT_FALSE(fs::exists(c_ + "/VOKFB/VOKFB.LCK")) << "made by a user who cannot write";
  const Ran owner = Load(0, "007", 93);
  EXPECT_EQ(owner.status, 0) << owner.output;
  EXPECT_EQ(Mode("VOKFB.LCK"), 0640u);
  for (const std::string& f : e2e::CheckDatabaseFile(c_ + "/VOKFB/VOKFB")) ADD_FAILURE() << f;
}

}  // namespace
