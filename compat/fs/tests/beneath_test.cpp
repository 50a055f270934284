// The gateway's promise, for both ways of resolving a name (the kernel's
// and the walk): every operation reaches what lies beneath its root, links
// that stay inside included, and nothing outside: not through a link out,
// a dangling link, a hard link or a folder swapped for a link while it
// runs. Outside is watched with inotify, so a read outside is seen too.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fs/beneath.h"
#include "fs/open_files.h"

namespace {

namespace fsys = std::filesystem;
using torva_fs::Resolver;
using torva_fs::Root;

// A file that cannot be opened gives an empty string, the same as an empty file, so the tests
// compare against text that is not empty.
std::string Contents(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fsys::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every name below a folder (links as links) with its contents.
std::map<std::string, std::string> Snapshot(const fsys::path& folder) {
  // Being a map, two snapshots compare with one EXPECT_EQ, which shows a file added, removed or
  // altered. Names, kinds and contents are compared; modes and times are not recorded.
  std::map<std::string, std::string> out;
  for (auto it = fsys::recursive_directory_iterator(folder); it != fsys::recursive_directory_iterator(); ++it) {
    const std::string name = fsys::relative(it->path(), folder).string();
    if (it->is_symlink()) out[name] = "-> " + fsys::read_symlink(it->path()).string();
    else if (it->is_regular_file()) out[name] = Contents(it->path());
    else out[name] = "<folder>";
  }
  return out;
}

// A sandbox of its own (mkdtemp): the root "root" holds real.txt, sub/x.txt
// and links; "outside" holds what no operation may reach.
class Sandbox {
 public:
  Sandbox() {
    // mkdtemp overwrites the six X in place, so the pattern has to be a writable string.
    std::string pattern = (fsys::temp_directory_path() / "torva-beneath-XXXXXX").string();
    top_ = ::mkdtemp(pattern.data());
    fsys::create_directories(Root() / "sub");
    fsys::create_directories(Outside() / "dir");
    Write(Root() / "real.txt", "inside");
    Write(Root() / "sub" / "x.txt", "sub inside");
    Write(Outside() / "secret.txt", "OUTSIDE");
    Write(Outside() / "dir" / "x.txt", "OUTSIDE");
    // A relative target counts from the folder that holds the link. "sub/../real.txt" therefore
    // climbs but stays inside, while "../outside" goes from the root to its sibling.
    fsys::create_symlink("real.txt", Root() / "in_file");
    fsys::create_symlink("sub", Root() / "in_dir");
    fsys::create_symlink("sub/../real.txt", Root() / "in_up");
    fsys::create_symlink(Outside(), Root() / "out_abs");
    fsys::create_symlink("../outside", Root() / "out_rel");
    // The target does not exist yet: an open that followed this link with O_CREAT would make
    // outside/new.txt, which the snapshot would show.
    fsys::create_symlink(Outside() / "new.txt", Root() / "dangling_out");
    fsys::create_symlink("nothing.txt", Root() / "dangling_in");
    // No path check can tell this name from a file inside, as it is the same inode as secret.txt.
    // What gives it away is a link count of 2. The rows expect EMLINK for changing it, but allow
    // Remove, which only takes the name away.
    fsys::create_hard_link(Outside() / "secret.txt", Root() / "hard");
    // Absolute links: one below the root's own path, one to a folder
    // whose path only starts like it.
    fsys::create_symlink(Root() / "sub", Root() / "abs_in");
    // The path ".../rootx" begins with the text ".../root", so comparing prefixes without looking
    // for the separator after them would take it for a folder inside.
    fsys::create_directories(top_ / "rootx");
    Write(top_ / "rootx" / "x.txt", "OUTSIDE");
    fsys::create_symlink(top_ / "rootx", Root() / "abs_like");
  }
  ~Sandbox() {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor. It removes links themselves and does not follow them.
    std::error_code ignored;
    fsys::remove_all(top_, ignored);
  }
  fsys::path Root() const { return top_ / "root"; }
  fsys::path Outside() const { return top_ / "outside"; }

 private:
  fsys::path top_;
};

// RowName uses these values as indexes into its own list of names, so a new operation goes into
// both at the same place.
enum class Op { Read, Write, Create, Stat, Remove, RemoveFolder, MakeFolder, ReadOnly, List, RenameTo, RenameFrom,
                WriteAtomic, CopyFrom, CopyTo };

// The name is relative to the root, and an empty one means the root itself. The error is the errno
// value that Apply must return.
struct Row {
  const char* name;
  Op op;
  int error;  // 0: done
};

// Runs one operation and returns its errno value. The bool or descriptor each call returns is
// dropped, so a row that expects 0 relies on error staying clear on success. Where an operation
// needs a second name, that one is a plain name inside, so a refusal can only come from the row's
// own name.
int Apply(const Root& root, const Row& row) {
  std::error_code error;
  struct stat info {};
  switch (row.op) {
    case Op::Read: root.OpenFile(row.name, {O_RDONLY}, error); break;
    case Op::Write: root.OpenFile(row.name, {O_WRONLY}, error); break;
    case Op::Create: root.OpenFile(row.name, {O_WRONLY, true}, error); break;
    case Op::Stat: root.Stat(row.name, info, true, error); break;
    case Op::Remove: root.Remove(row.name, false, error); break;
    case Op::RemoveFolder: root.Remove(row.name, true, error); break;
    case Op::MakeFolder: root.MakeFolder(row.name, error); break;
    case Op::ReadOnly: root.SetReadOnly(row.name, true, error); break;
    case Op::List: root.List(row.name, [](const torva_fs::FolderEntry&) {}, error); break;
    case Op::RenameTo: root.Rename("real.txt", row.name, false, error); break;
    case Op::RenameFrom: root.Rename(row.name, "moved", false, error); break;
    case Op::WriteAtomic: root.WriteAtomic(row.name, "new", error); break;
    case Op::CopyFrom: root.CopyAtomic(row.name, root, "copy.txt", false, error); break;
    case Op::CopyTo: root.CopyAtomic("real.txt", root, row.name, true, error); break;
  }
  return error.value();
}

class Beneath : public ::testing::TestWithParam<std::tuple<Resolver, Row>> {};

TEST_P(Beneath, ReachesInsideAndNothingOutside) {
  const auto& [resolver, row] = GetParam();
  // Each row gets a fresh sandbox, as many rows remove, rename or create something that another
  // row counts on.
  Sandbox box;
  const auto outsideBefore = Snapshot(box.Outside());
  Root root;
  std::error_code error;
  ASSERT_TRUE(root.Open(box.Root(), error, resolver)) << error.message();
  EXPECT_EQ(Apply(root, row), row.error) << row.name;
  EXPECT_EQ(Snapshot(box.Outside()), outsideBefore);
}

// EXDEV stands for a name that leads out, EPERM for an operation on the root itself, EMLINK for a
// file with a second hard link. Creating through a dangling link is EXDEV even when its target
// would lie inside. Operations on a name rather than its target treat a final link as an entry:
// Remove on "out_abs" gives 0, while "out_abs/secret.txt" has to pass through the link and gives
// EXDEV.
const Row kRows[] = {
    {"real.txt", Op::Read, 0},
    {"in_file", Op::Read, 0},
    {"in_dir/x.txt", Op::Read, 0},
    {"in_up", Op::Write, 0},
    {"sub", Op::Read, EISDIR},
    {"abs_in/x.txt", Op::Write, 0},
    {"abs_in/new.txt", Op::Create, 0},
    {"abs_like/x.txt", Op::Read, EXDEV},
    {"out_abs/secret.txt", Op::Read, EXDEV},
    {"out_rel/secret.txt", Op::Read, EXDEV},
    {"out_abs/dir/x.txt", Op::Stat, EXDEV},
    {"dangling_out", Op::Create, EXDEV},
    {"dangling_in", Op::Create, EXDEV},
    {"out_abs/new.txt", Op::Create, EXDEV},
    {"sub/new.txt", Op::Create, 0},
    {"in_dir/new.txt", Op::Create, 0},
    {"hard", Op::Write, EMLINK},
    {"hard", Op::ReadOnly, EMLINK},
    {"in_file", Op::ReadOnly, ELOOP},
    {"out_abs/secret.txt", Op::ReadOnly, EXDEV},
    {"", Op::ReadOnly, EPERM},
    {"out_abs", Op::Remove, 0},  // the link goes, not what it leads to
    {"hard", Op::Remove, 0},
    {"out_abs/secret.txt", Op::Remove, EXDEV},
    {"", Op::RemoveFolder, EPERM},
    {"sub", Op::Remove, EISDIR},
    {"out_abs/dir", Op::RemoveFolder, EXDEV},
    {"out_abs/made", Op::MakeFolder, EXDEV},
    {"in_dir/made", Op::MakeFolder, 0},
    {"out_abs", Op::List, EXDEV},
    {"in_dir", Op::List, 0},
    {"out_abs/moved.txt", Op::RenameTo, EXDEV},
    {"sub/moved.txt", Op::RenameTo, 0},
    {"in_file", Op::RenameTo, EEXIST},
    {"", Op::RenameFrom, EPERM},
    {"out_abs/secret.txt", Op::RenameFrom, EXDEV},
    {"out_abs/secret.txt", Op::WriteAtomic, EXDEV},
    {"dangling_out", Op::WriteAtomic, 0},  // the link is replaced by a file inside
    {"sub", Op::WriteAtomic, EISDIR},
    {"out_abs/secret.txt", Op::CopyFrom, EXDEV},
    {"in_up", Op::CopyFrom, 0},
    {"out_rel/copy.txt", Op::CopyTo, EXDEV},
};

// Test names must be unique and may hold only letters, digits and underscores. Reading
// "in_dir/x.txt" with the kernel's resolver becomes Kernel_Read_in_dir_x_txt. The operation is
// part of the name because one path, such as "hard", appears in several rows.
std::string RowName(const ::testing::TestParamInfo<std::tuple<Resolver, Row>>& info) {
  static const char* const kOps[] = {"Read",   "Write",   "Create", "Stat",     "Remove", "RemoveFolder", "MakeFolder",
                                     "ReadOnly", "List", "RenameTo", "RenameFrom", "WriteAtomic", "CopyFrom", "CopyTo"};
  const Row& row = std::get<1>(info.param);
  std::string name = std::get<0>(info.param) == Resolver::Kernel ? "Kernel_" : "Walk_";
  name += kOps[static_cast<int>(row.op)];
  name += "_";
  // The cast matters: isalnum is undefined for a negative char.
  for (const char* c = row.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  if (!*row.name) name += "root";
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, Beneath,
                         ::testing::Combine(::testing::Values(Resolver::Kernel, Resolver::Walk),
                                            ::testing::ValuesIn(kRows)),
                         RowName);

// For scenarios that need steps of their own rather than a row; each still runs once per resolver.
class BeneathOnly : public ::testing::TestWithParam<Resolver> {};

TEST_P(BeneathOnly, AFileAMacroHoldsIsNeitherRemovedNorRenamedNorReplaced) {
  Sandbox box;
  Root root;
  std::error_code error;
  ASSERT_TRUE(root.Open(box.Root(), error, GetParam()));
  struct stat info {};
  ASSERT_EQ(::stat((box.Root() / "real.txt").c_str(), &info), 0);
  torva_fs::OpenFileClaim claim;
  // A claim names the file by device and inode, not by path, so it is the file itself that is
  // held.
  claim.dev = static_cast<uint64_t>(info.st_dev);
  claim.ino = static_cast<uint64_t>(info.st_ino);
  claim.owner = 1;
  claim.writes = true;
  ASSERT_EQ(torva_fs::ClaimOpenFile(claim), torva_fs::ClaimResult::Granted);
  EXPECT_FALSE(root.Remove("real.txt", false, error));
  EXPECT_EQ(error.value(), EBUSY);
  EXPECT_FALSE(root.Rename("real.txt", "other.txt", false, error));
  EXPECT_EQ(error.value(), EBUSY);
  EXPECT_FALSE(root.WriteAtomic("real.txt", "replaced", error));
  EXPECT_EQ(error.value(), EBUSY);
  // The held file is refused as the target of a copy and, in the next call, as its source too.
  EXPECT_FALSE(root.CopyAtomic("sub/x.txt", root, "real.txt", true, error));
  EXPECT_EQ(error.value(), EBUSY);
  EXPECT_FALSE(root.CopyAtomic("real.txt", root, "copy.txt", false, error));
  EXPECT_EQ(error.value(), EBUSY);
  // The link to it is a name of its own.
  EXPECT_TRUE(root.Remove("in_file", false, error)) << error.message();
  // The claim has to go before the last Remove, which can succeed only when nothing holds the
  // file. The contents are checked in between to show that the refused calls changed nothing.
  torva_fs::ReleaseOpenFile(claim);
  EXPECT_EQ(Contents(box.Root() / "real.txt"), "inside");
  EXPECT_TRUE(root.Remove("real.txt", false, error));
}

TEST_P(BeneathOnly, AReserveRefusesWritesThatWouldEatIntoIt) {
  Sandbox box;
  Root root;
  std::error_code error;
  ASSERT_TRUE(root.Open(box.Root(), error, GetParam()));
  // 2^62 bytes is about 4.6 exabytes, more than a disk has free, so even a single byte must be
  // refused.
  root.SetReserve(uint64_t{1} << 62);
  EXPECT_FALSE(root.HasRoom(1, error));
  EXPECT_EQ(error.value(), ENOSPC);
  EXPECT_FALSE(root.WriteAtomic("real.txt", "more", error));
  EXPECT_EQ(error.value(), ENOSPC);
  EXPECT_EQ(Contents(box.Root() / "real.txt"), "inside");
  // A root opened beneath another takes over its reserve. This is compared while the reserve is
  // still large; after the reset to 0 below, equal values would prove little.
  Root drive;
  ASSERT_TRUE(drive.OpenBeneath(root, "sub", error));
  EXPECT_EQ(drive.Reserve(), root.Reserve());
  // The next check asks for 2^40 bytes, one tebibyte. On a disk with less than that free it holds
  // only if a reserve of 0 switches the check off.
  root.SetReserve(0);
  EXPECT_TRUE(root.HasRoom(uint64_t{1} << 40, error));
}

TEST_P(BeneathOnly, ListsEntriesBeneathTakingInsideLinksForWhatTheyReach) {
  Sandbox box;
  Root root;
  std::error_code error;
  ASSERT_TRUE(root.Open(box.Root(), error, GetParam()));
  std::map<std::string, bool> listed;  // name, is a folder
  // The mode is that of what a link reaches, which is why "in_dir" and "abs_in" count as folders.
  ASSERT_TRUE(root.List("", [&](const torva_fs::FolderEntry& e) { listed[e.name] = S_ISDIR(e.info.st_mode); },
                        error));
  // The links that lead out (out_abs, out_rel, abs_like) and both dangling ones must be missing
  // from the list. "hard" is listed, although writing to it is refused.
  const std::map<std::string, bool> expected = {{"real.txt", false}, {"sub", true},    {"in_file", false},
                                                {"in_dir", true},    {"in_up", false}, {"hard", false},
                                                {"abs_in", true}};
  EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(Resolvers, BeneathOnly, ::testing::Values(Resolver::Kernel, Resolver::Walk),
                         [](const ::testing::TestParamInfo<Resolver>& resolver) {
                           return std::string(resolver.param == Resolver::Kernel ? "Kernel" : "Walk");
                         });

// ---- Races --------------------------------------------------------------------------

// Every event inotify reports of the watched folders: a read, a write, an
// open, a change of anything in them.
class OutsideWatch {
 public:
  // Without IN_NONBLOCK the read in Events would wait for ever once the queue is empty.
  explicit OutsideWatch(const std::vector<fsys::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // inotify does not look into subfolders, so the caller has to name each folder to be watched.
    // Closing a file opened only for reading is left out, as opening it has already been reported.
    for (const fsys::path& folder : folders)
      ::inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS & ~(IN_CLOSE_NOWRITE));
  }
  ~OutsideWatch() { ::close(fd_); }
  // The events seen so far (each "mask name").
  std::vector<std::string> Events() const {
    // Reading takes the events off the queue, so a second call returns only what came after the
    // first.
    std::vector<std::string> seen;
    // The buffer is read as inotify_event structs, hence the alignment.
    alignas(inotify_event) char buffer[16384];
    // The loop ends when read returns -1 because nothing is queued.
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        seen.push_back(std::to_string(e->mask) + " " + (e->len ? e->name : ""));
        // Events vary in length: a header of 16 bytes, then len bytes of name padded with zeros.
        // For "x.txt" len is 16, so the next event starts 32 bytes on. An event on the watched
        // folder itself has len 0 and no name.
        p += sizeof(inotify_event) + e->len;
      }
    return seen;
  }

 private:
  int fd_;
};

// While one thread swaps root/race between a real folder and a link out
// (an atomic exchange, as fast as it can) and flips root/flip between an
// inside and an outside target, the other runs every operation through
// both names. Nothing outside is touched; the operations reach inside.
TEST_P(BeneathOnly, FoldersSwappedForLinksOutLeadNowhereOutside) {
  Sandbox box;
  fsys::create_directories(box.Root() / "race");
  fsys::create_directories(box.Outside() / "race");
  // Both folders hold the same names, so an operation led astray would find its file outside and
  // succeed there. The text tells the two sides apart.
  for (const fsys::path& folder : {box.Root() / "race", box.Outside() / "race"})
    for (const char* name : {"x.txt", "k1", "k2", "a"}) Write(folder / name, folder == box.Root() / "race" ? "in" : "OUTSIDE");
  fsys::create_symlink(box.Outside() / "race", box.Root() / "race.link");
  fsys::create_symlink("race", box.Root() / "flip");
  const auto outsideBefore = Snapshot(box.Outside());
  OutsideWatch watch({box.Outside(), box.Outside() / "race", box.Outside() / "dir"});

  // The flag carries no other data, so relaxed loads are enough; join orders everything else.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string race = (box.Root() / "race").string(), link = (box.Root() / "race.link").string();
    const std::string flip = (box.Root() / "flip").string(), flipNew = (box.Root() / "flip.new").string();
    // Each round exchanges the two names. After round 0 "race" is the link out and "race.link" the
    // real folder; after round 1 they are back.
    for (unsigned k = 0; !stop.load(std::memory_order_relaxed); ++k) {
      ::renameat2(AT_FDCWD, race.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      ::unlink(flipNew.c_str());
      // On even rounds "race.link" is the real folder, so flip leads inside until the next
      // exchange turns it into a link out. On odd rounds flip points straight outside. Renaming
      // the new link over the old one means flip never goes missing.
      if (::symlink(k & 1 ? (box.Outside() / "race").c_str() : "race.link", flipNew.c_str()) == 0)
        ::rename(flipNew.c_str(), flip.c_str());
    }
  });
  Root root;
  std::error_code error;
  ASSERT_TRUE(root.Open(box.Root(), error, GetParam()));
  int reached = 0, refused = 0;
  // The operations undo one another so that passes can repeat: k1 is removed and written again, k2
  // becomes k3 and returns, "made" is created and removed. One refused step can make its partner
  // fail as well, which merely counts as refused.
  const std::vector<std::function<bool(const std::string&)>> ops = {
      [&](const std::string& d) {
        torva_fs::UniqueFd fd = root.OpenFile(d + "/x.txt", {O_WRONLY, true}, error);
        return fd && ::write(fd.Get(), "in", 2) == 2;
      },
      [&](const std::string& d) {
        torva_fs::UniqueFd fd = root.OpenFile(d + "/x.txt", {O_RDONLY}, error);
        char text[16] = {};
        // One byte stays zero, so the text is terminated however much is read. A failed open
        // leaves it empty and counts as refused.
        const ssize_t n = fd ? ::read(fd.Get(), text, sizeof text - 1) : -1;
        EXPECT_EQ(std::string(text).find("OUTSIDE"), std::string::npos);
        return n >= 0;
      },
      [&](const std::string& d) { return root.Remove(d + "/k1", false, error); },
      [&](const std::string& d) { return root.WriteAtomic(d + "/k1", "in", error); },
      [&](const std::string& d) { return root.Rename(d + "/k2", d + "/k3", true, error); },
      [&](const std::string& d) { return root.Rename(d + "/k3", d + "/k2", true, error); },
      [&](const std::string& d) { return root.MakeFolder(d + "/made", error); },
      [&](const std::string& d) { return root.Remove(d + "/made", true, error); },
      [&](const std::string& d) { return root.CopyAtomic(d + "/a", root, d + "/b", true, error); },
      [&](const std::string& d) { return root.SetReadOnly(d + "/a", false, error); },
      [&](const std::string& d) {
        return root.List(d, [](const torva_fs::FolderEntry&) {}, error);
      },
  };
  // At least 300 passes of 11 operations on two names, 6600 calls, and more until both outcomes
  // have been seen.
  for (int pass = 0; pass < 300 || reached == 0 || refused == 0; ++pass) {
    // The cap turns a race that never happens into a failed expectation below instead of an
    // endless test.
    if (pass > 400000) break;
    for (const auto& op : ops)
      for (const char* folder : {"race", "flip"}) (op(folder) ? reached : refused) += 1;
  }
  stop = true;
  swapper.join();
  // If either count were 0, the swap was never caught in both states and the checks below would
  // prove nothing.
  EXPECT_GT(reached, 0);
  EXPECT_GT(refused, 0);
  // The events must be read before the second snapshot, since taking it opens and reads the
  // outside files. For the same reason the first snapshot comes before the watch.
  EXPECT_EQ(watch.Events(), std::vector<std::string>());
  EXPECT_EQ(Snapshot(box.Outside()), outsideBefore);
}

}  // namespace
