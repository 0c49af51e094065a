// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed inputs of every fuzz target, made by the project's own
// encoders, into <dir>/<target>/seed-NNN. Run at build time, so the seeds
// follow the formats as they change. Each target directory is emptied
// first.

#include "../support/JpegExif.hpp"
#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Cache.hpp"
#include "GVM/Actions/Ops/Framing.hpp"
#include "GVM/Actions/Ops/Record.hpp"
#include "GVM/Actions/Ops/Session.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Op/Encoding.hpp"
#include "GVM/Op/OpEnvEncoding.hpp"
#include "GVM/StoryTree.hpp"
#include "GVM/Utils/Gzip.hpp"
#include "GVM/Utils/Time.hpp"
#include "GVM/Op/V0/Encoding.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace gvm;
namespace fs = std::filesystem;

// Numbers and writes the seeds. The count kept for a target names its next seed and also tells
// whether its directory has been prepared in this run, so one Seeds object must serve the whole
// run: a second one on the same root would start again at zero and delete what the first wrote.
class Seeds {
public:
  explicit Seeds(fs::path root) : root_(std::move(root)) {}

  void add(const std::string &target, std::string_view bytes) {
    fs::path dir = root_ / target;
    // operator[] makes the count with value 0 on a target's first use. The reference lets the
    // increment below reach the map.
    size_t &n = counts_[target];
    // Only the first seed of a target clears its directory, so no stale seed of an earlier run
    // stays beside the new ones. A target that gets no seed in this run keeps its old directory.
    if (n == 0) {
      fs::remove_all(dir);
      fs::create_directories(dir);
    }
    char name[32];
    // The increment moves the count off zero, which keeps the next call from emptying the
    // directory again. Names run seed-000, seed-001 and so on; three digits is a minimum width, so
    // seed 1000 takes four. The buffer has room for the 20 digits of the largest 64-bit count.
    std::snprintf(name, sizeof name, "seed-%03zu", n++);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened leaves the stream in a failed state, and the write does not
    // clear it, so this one test reports a failed open too. The exception ends the run through
    // main.
    if (!out)
      throw std::runtime_error("cannot write " + (dir / name).string());
  }
  size_t total() const {
    size_t t = 0;
    for (const auto &[target, n] : counts_)
      t += n;
    return t;
  }

private:
  fs::path root_;
  std::map<std::string, size_t> counts_;
};

// A digest of 20 bytes from `first` on; contents that share a first byte
// make the registry use longer keys.
FileId fid(int64_t size, unsigned char first, unsigned char second = 0) {
  // Byte k becomes first + 7k, cut to eight bits: with first = 200, byte 19 is 200 + 133 = 333,
  // stored as 77. The digest depends only on `first` and `second`, not on the size.
  std::string d(20, '\0');
  for (int k = 0; k < 20; ++k)
    d[static_cast<size_t>(k)] = static_cast<char>(first + k * 7);
  // Replaces the byte the loop put here, so ids with the same `first` part at the second byte:
  // fid(2, 9, 1) starts 9, 1, 23 and fid(3, 9, 2) starts 9, 2, 23.
  d[1] = static_cast<char>(second);
  return FileId{size, d};
}

// Texts that exercise every UTF-8 length, a surrogate and the escapes.
const std::vector<Text> kTexts = {
    "",
    "a",
    "/home/user/Pictures/2024",
    "caf\xC3\xA9",
    "\xE2\x82\xAC 5",
    "\xF0\x9F\x93\xB7",
    "\xED\xA0\x80",
    "tab\tquote\"back\\slash\n",
    std::string("nul\0byte", 8),
};

// The sizes are zero, a small one, the largest that fits 32 unsigned bits (4294967295) and 2^40,
// which needs more than 32. The digests start with different bytes, 1 to 4.
std::vector<op::WithFid> fidOps() {
  return {{fid(0, 1)}, {fid(4096, 2)}, {fid(int64_t{0xFFFFFFFF}, 3)}, {fid(int64_t{1} << 40, 4)}};
}

// Gives the current and the legacy operation formats their seeds in the same way: an operation
// alone, then the whole list joined, so that a decoder also meets operations that follow one
// another.
void opSeeds(Seeds &s) {
  std::vector<Op> ops = {
      op::StartSession{SessionVersion::V0_1, "0123456789abcdef0123456789abcdef", "env", 1700000000,
                       120},
      op::StartSession{SessionVersion::V0, "s", "e", -1, 0},
      op::AddEnvironmentLabel{"env", "laptop"},
      op::AddStorageLabel{"sto", "backup disk \xC3\xA9"},
      op::WithStorage{"sto", "/media/disk"},
      op::WithTag{"holiday"},
      op::WithTag{"a tag not in the table"},
      op::WithPriority{Priority::skip()},
      op::WithPriority{Priority::defaultPriority()},
      op::WithPriority{Priority::numbered(-3)},
      op::WithPriority{Priority::asManyAsPossible()},
      op::WithProperty{"camera", "X100"},
      op::WithProperty{"a key not in the table", ""},
      op::RetailPath{0, "/a/b.jpg"},
      op::RetailPath{255, "\xF0\x9F\x93\xB7"},
      op::PatchPath{3, 2, "x"},
      op::BackupPath{},
      op::WithKnownFid{"\x01"},
      op::WithKnownFid{std::string(20, '\xAB')},
      op::MarkPath{},
      op::Seen{},
      op::Mark{},
      op::SeenMark{},
      op::Missing{},
      op::EndSession{},
  };
  for (const auto &f : fidOps())
    ops.push_back(f);
  std::string body;
  // This writer appends to `body` while the loop below also encodes the same operation into a
  // string of its own. `body` is complete only after the loop.
  BeWriter all(body);
  for (const Op &o : ops) {
    s.add("op", beEncode([&](BeWriter &w) { putOp(w, o); }));
    putOp(all, o);
  }
  s.add("op", body);

  // The legacy list mixes types of its own (StartSession, WithRequire, MTag) with operations
  // shared with the current format. All of them must go through putV0Op, not putOp.
  std::vector<v0::Op> legacy = {
      v0::StartSession{SessionVersion::V0, "sid", "env", 1400000000, 64},
      op::AddEnvironmentLabel{"env", "old"},
      op::AddStorageLabel{"sto", "l"},
      op::WithStorage{"sto", "/mnt"},
      v0::WithRequire{{v0::Requirement::Kind::MergePriority, Priority::numbered(7)}},
      v0::WithRequire{{v0::Requirement::Kind::OverridePriority, Priority::skip()}},
      v0::MTag{"old tag"},
      op::RetailPath{1, "p"},
      op::PatchPath{0, 1, "q"},
      op::BackupPath{},
      op::WithFid{fid(10, 5)},
      op::WithKnownFid{"\x05"},
      op::WithTag{"holiday"},
      op::WithProperty{"camera", "v"},
      op::Seen{},
      op::Mark{},
      op::SeenMark{},
      op::Missing{},
      op::EndSession{},
  };
  std::string legacyBody;
  BeWriter allLegacy(legacyBody);
  for (const v0::Op &o : legacy) {
    s.add("v0_op", beEncode([&](BeWriter &w) { v0::putV0Op(w, o); }));
    v0::putV0Op(allLegacy, o);
  }
  s.add("v0_op", legacyBody);
}

// Four of the five digests start with byte 9 and differ in the second byte (0, 1, 2, 3), so one
// byte is not enough to tell them apart. The digest starting with 200 stands alone.
FidStore sampleRegistry() {
  FidStore store;
  for (const FileId &f : {fid(1, 9), fid(2, 9, 1), fid(3, 9, 2), fid(4, 200), fid(5, 9, 3)})
    insertFileId(store, f);
  return store;
}

// Writes an empty and a filled registry in both byte orders, so the two decoders start from the
// same contents.
void registrySeeds(Seeds &s) {
  for (const FidStore &store : {emptyFidStore(), sampleRegistry()}) {
    s.add("fid_store_be", beEncode([&](BeWriter &w) { putFidStoreBinary(w, store); }));
    s.add("fid_store_le", leEncode([&](LeWriter &w) { pokeFidStore(w, store); }));
  }
}

void opEnvSeeds(Seeds &s) {
  OpEnv full;
  full._openv_envid = "env";
  full._openv_ts = 1700000000;
  full._openv_storage = {{"sto", "/media/disk"}};
  full._openv_priority = Priority::numbered(4);
  // This has the same digest as fid(2, 9, 1) in the sample registry but another size, 77 against
  // 2.
  full._openv_fid = fid(77, 9, 1);
  full._openv_path = "/a/\xC3\xA9";
  full._openv_tags = {"a", "holiday"};
  full._openv_props = {{"camera", "X100"}, {"k", ""}};
  full._openv_fids = sampleRegistry();
  // The initial environment covers the unset fields; the full one covers optional values, a
  // property with an empty value and a filled registry.
  for (const OpEnv &env : {initialOpEnv(), full}) {
    s.add("op_env_be", beEncode([&](BeWriter &w) { putOpEnv(w, env); }));
    s.add("op_env_le", leEncode([&](LeWriter &w) { pokeOpEnv(w, env); }));
  }
}

using Tree = StoryTree<int64_t>;

// Takes the entries by value so that their stories can be moved into the map. If a name comes
// twice, the later entry replaces the earlier one.
Tree dir(std::vector<std::pair<std::string, Story<Tree>>> entries) {
  Tree::Map m;
  for (auto &[name, story] : entries)
    m.insert_or_assign(PathKey(name), std::move(story));
  return Tree::Dir(std::move(m));
}

// No path the system can name has more components (4096 bytes, at least
// two a component): stored trees this deep must read, compare, copy,
// encode and free on a default stack.
constexpr int kDeepestPath = 2048;

// A directory `depth` levels deep down to one file, built by moves only.
Tree deepTree(int depth) {
  // The tree grows from the file outwards, so the last round makes the top directory. With depth
  // 40 the top entry is "d9" at time 39, and the file sits under "d0" at time 0. Names repeat
  // after ten levels without clashing, as a directory here has one entry.
  Tree t = Tree::File(1);
  for (int d = 0; d < depth; ++d) {
    // The version is pushed into a vector and not given in a braced list: elements of an
    // initializer list are const and could only be copied, which would copy the whole subtree at
    // each level.
    std::vector<StoryVersion<Tree>> versions;
    versions.push_back({d, std::move(t)});
    Tree::Map m;
    m.insert_or_assign(PathKey("d" + std::to_string(d % 10)),
                       Story<Tree>::fromNewestFirst(std::move(versions)));
    t = Tree::Dir(std::move(m));
  }
  return t;
}

void storyTreeSeeds(Seeds &s) {
  // Covers the bare node kinds, an empty directory, a story without versions, one with two
  // versions (times 9 and 5, newest first), a nested directory, a negative time, a negative index
  // and a name outside ASCII.
  std::vector<Tree> trees = {
      Tree::Void(),
      Tree::File(7),
      dir({}),
      dir({{"a", {{1, Tree::File(7)}}}}),
      dir({{"ab", {}},
           {"a", {{9, Tree::Void()}, {5, Tree::File(7)}}},
           {"b", {{-1, dir({{"x", {{8, Tree::File(2)}}}})}}},
           {"\xC3\xA9", {{3, Tree::File(-1)}}}}),
  };
  trees.reserve(trees.size() + 2); // no copy of a deep tree when the vector grows
  trees.push_back(deepTree(40));
  trees.push_back(deepTree(kDeepestPath));
  // The tree encoders leave the payload of a file to the caller. These two write it as a 64-bit
  // integer, which must match what the story tree targets read back.
  auto putIndex = [](BeWriter &w, int64_t x) { w.putInt64(x); };
  auto pokeIndex = [](LeWriter &w, int64_t x) { w.putInt64(x); };
  for (const Tree &t : trees) {
    s.add("story_tree_be", beEncode([&](BeWriter &w) { putStoryTree(w, t, putIndex); }));
    s.add("story_tree_le", leEncode([&](LeWriter &w) { pokeStoryTree(w, t, pokeIndex); }));
  }
}

// The application knowledge after a small history: contents seen, moved,
// missed, tagged and prioritised on two storages from two environments.
KnowledgePtr foldedKnowledge(FidStore &fids) {
  KnowledgePtr k = appKnowledge();
  // The digests of a and b both start with byte 30, so the registry cannot tell them apart by one
  // byte; c starts with 60.
  FileId a = fid(100, 30), b = fid(200, 30, 1), c = fid(300, 60);
  // The path /2024/b.jpg goes through a whole history: it holds b at 20, is missed at 30 and holds
  // c from 31. Content a lies on both storages, and sto1 is seen from both environments under
  // different mount points.
  std::vector<Fact> facts = {
      StorageSeen{10, "env1", "sto1", "/media/one"},
      StorageSeen{11, "env2", "sto1", "/mnt/one"},
      StorageSeen{12, "env1", "sto2", "/media/two"},
      LabelStorage{"sto1", "photos"},
      LabelEnvironment{"env1", "laptop"},
      FileSeen{20, a, "sto1", "/2024/a.jpg"},
      FileSeen{20, b, "sto1", "/2024/b.jpg"},
      FileSeen{21, a, "sto2", "/copy/a.jpg"},
      FileMiss{30, "sto1", "/2024/b.jpg"},
      FileSeen{31, c, "sto1", "/2024/b.jpg"},
      FileAttr{32, a, {FilePathAttr<FPFile>{AttrTag{"holiday"}}}},
      FileAttr{33, c, {FilePathAttr<FPFile>{AttrProperty{"camera", "X100"}}}},
      PathAttr{34, "sto1", "/2024", {FilePathAttr<FPPath>{AttrRequire{Priority::numbered(3)}}}},
      PathAttr{35, "sto2", "/copy", {FilePathAttr<FPPath>{AttrRequire{Priority::skip()}}}},
      PathAttr{36, "sto1", "/2024/a.jpg", {FilePathAttr<FPPath>{AttrTag{"best"}}}},
  };
  for (const Fact &f : facts) {
    // The id goes into the registry first, so learnFact is handed a registry that already holds
    // the content its fact speaks of. Facts without a file id, such as a label, skip this step.
    if (auto id = factFileId(f))
      insertFileId(fids, *id);
    k->learnFact(fids, f);
  }
  return k;
}

void knowledgeSeeds(Seeds &s) {
  FidStore fids;
  // Fills `fids` as it folds the history. The cache forms below read that registry, so this must
  // run before them; the empty knowledge is encoded against the same filled registry.
  KnowledgePtr folded = foldedKnowledge(fids);
  KnowledgePtr empty = appKnowledge();
  for (const Knowledge *app : {empty.get(), folded.get()}) {
    // Writes one knowledge in both plain byte orders and, if asked, in the form that also takes
    // the registry. Six names with two forms each and two extra cache forms make 14 seeds for a
    // knowledge, 28 for the two.
    auto forms = [&](const std::string &name, const Knowledge &k, bool cacheForm) {
      s.add("knowledge_" + name + "_be", beEncode([&](BeWriter &w) { k.put(w); }));
      s.add("knowledge_" + name + "_le", leEncodeKnowledge(k));
      if (cacheForm)
        s.add("knowledge_" + name + "_be_cache",
              beEncode([&](BeWriter &w) { k.putKnowledge(fids, w); }));
    };
    forms("app", *app, true);
    // Wrapping a single part in Component gives it the Knowledge interface, so the same lambda can
    // encode it apart from the rest. Only the whole and this part get the cache form.
    forms("known_data", Component<KnownData>(componentOf<KnownData>(*app)), true);
    forms("seen_storages", Component<SeenStorages>(componentOf<SeenStorages>(*app)), false);
    forms("seen_environments", Component<SeenEnvironments>(componentOf<SeenEnvironments>(*app)),
          false);
    forms("fact_counter", Component<FactCounter>(componentOf<FactCounter>(*app)), false);
    forms("file_set", Component<FileSet>(componentOf<FileSet>(*app)), false);
  }
}

void textSeeds(Seeds &s) {
  // Collect the encoded texts one after the other, so the last seed of either byte order holds
  // several texts in a row.
  std::string be, le;
  for (const Text &t : kTexts) {
    std::string one = beEncode([&](BeWriter &w) { w.putText(t); });
    std::string oneLe = leEncode([&](LeWriter &w) { w.putText(t); });
    s.add("text_be", one);
    s.add("text_le", oneLe);
    s.add("os_names", t);
    be += one;
    le += oneLe;
  }
  s.add("text_be", be);
  s.add("text_le", le);
  // Bytes that are no valid UTF-8: bytes that can start no character, a stray continuation byte, a
  // lead byte cut off from its continuation and a surrogate. The last entry is ten hexadecimal
  // digits, for the digest check of the same target.
  for (std::string_view raw : {"\xFF\xFE name", "a\x80z", "\xC3", "\xED\xA0\x80", "0123abcdef"})
    s.add("os_names", raw);
}

void userTextSeeds(Seeds &s) {
  // Read as seconds since 1970 in UTC, these are the epoch, the leap day 2000-02-29, a recent time
  // and the last second of the year 9999. Showing them gives text in the tool's own form.
  for (TimeStamp t :
       {TimeStamp{0}, TimeStamp{951782400}, TimeStamp{1700000000}, TimeStamp{253402300799}})
    s.add("timestamp", showTimeStamp(t));
  // Dates with a small t, with ASCII and Unicode blanks around them, and a 29 February in a year
  // that has none. The literals are split after \xA0 and \x83 because a hexadecimal escape takes
  // in all hexadecimal digits that follow, so the year would become part of it.
  for (std::string_view t : {" 2024-02-29t23:59:59\t",
                             "\xC2\xA0"
                             "2000-01-01T00:00:00\xE3\x80\x80",
                             "\xE2\x80\x83"
                             "1999-12-31T12:00:00",
                             "2023-02-29T00:00:00"})
    s.add("timestamp", t);
  // Signs, blanks, fractions, suffixes, the two ends of the 64-bit range, and texts without a
  // number. The empty one matters because the size target expects a message of its own for it.
  for (std::string_view t : {"12", "-5", " 42 ", "1.5k", "0.0025k", "3G", "2.5m",
                             "9223372036854775807", "-9223372036854775808", "1e3k", "k", ""})
    s.add("size", t);
}

// Shell lines: every command form, the refusals, escapes, blanks other
// than the space and bytes that are no UTF-8.
void shellLineSeeds(Seeds &s) {
  // Among the refusals are a size of twenty digits, which is above the 64-bit maximum of
  // 9223372036854775807, and a line that ends in a lone backslash with nothing left to escape.
  for (std::string_view l :
       {"quit", "commit  ", "ls my\\ file", "ls", "cd ..", "cs -", "cs ab12", "cs", "ct *",
        "ct latest", "ct 2016-12-12T00:00:00", "scan --priority 5  a  b ", "scan --priority x a",
        "scan a b /c", "show coverage", "show knowledgeSize", "info --file x/y", "info --fid 12ab",
        "info --storage abc", "info --storage", "info --env", "info --env e1",
        "restore --track a b", "restore --notrack a b", "symlink a\\ b c", "backup -s 10G d",
        "backup -s 99999999999999999999 d", "backup -s d", "backup a b", "set rescan true",
        "set verbosity 3", "debug", "label --environment home xy",
        "label --storage 3f2a  my  label \t", "Quit", " quit", "showstats", "show\tstats",
        "ls a\\", "cd a\nb", "set rescan yes", "ct 2016-12-12", "ls \xFF\xFE", "cd caf\xC3\xA9",
        "cd \xED\xA0\x80", "label --storage s \xE3\x80\x80x\xC2\xA0", "   ", ""})
    s.add("shell_line", l);
}

// Mount tables: lines with and without optional fields, escaped names,
// the kernel's own file systems, lines cut short, a last line without its
// line feed.
void mountInfoSeeds(Seeds &s) {
  // The doubled backslashes put octal escapes in the text: \040 is a space, \134 a backslash, \012
  // a line feed and \377 the byte 0xFF. One line stops inside such an escape (\37), and one has no
  // " - " separator.
  for (std::string_view t :
       {"22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n",
        "30 22 0:25 / /mnt/a\\040b rw - tmpfs tmpfs rw\n31 30 0:26 / /mnt/a\\040b/c\\134d rw - "
        "tmpfs none rw",
        "40 22 0:5 / /proc rw master:2 shared:3 - proc proc rw\n41 40 0:6 / /proc/sys rw - "
        "autofs systemd-1 rw\n",
        "50 22 0:7 / relative rw - tmpfs x rw\n51 22 0:8 / /cut rw\n52 22 0:9 / /x\\37",
        "", "\n\n - \n", "60 22 0:10 / /\\377\\012y rw - cgroup2 cgroup2 rw\n"})
    s.add("mount_info", t);
}

// Small pictures: a date, an empty date, a date beside others, none.
void exifSeeds(Seeds &s) {
  using fstest::ExifEntry;
  using fstest::jpegWithExif;
  // The date has 19 characters; the explicit length of 20 keeps the zero byte after it, where a
  // string made from the bare literal would stop.
  const std::string date("2001:02:03 04:05:06\0", 20);
  s.add("exif", jpegWithExif({}, std::vector<ExifEntry>{{0x9003, 2, date}}));
  s.add("exif", jpegWithExif({}, std::vector<ExifEntry>{{0x9004, 2, date}, {0x9003, 2, ""}}));
  s.add("exif", jpegWithExif({{0x0132, 2, date}}, std::vector<ExifEntry>{{0x9003, 2, date}}));
  // nullopt leaves the second list out altogether, unlike an empty list.
  s.add("exif", jpegWithExif({{0x0132, 2, date}}, std::nullopt));
  s.add("exif", "just some text\n");
}

// ---------------------------------------------------------------- database

const Text kLogEnv = "e0123456789abcdef0123456789abcde";

Bytes opBytes(const std::vector<Op> &ops) {
  return beEncode([&](BeWriter &w) {
    for (const Op &o : ops)
      putOp(w, o);
  });
}

Bytes currentSession(const Text &sid, TimeStamp ts, const std::vector<Op> &body) {
  // The body is encoded first because the header in front of it states its length in bytes.
  Bytes b = opBytes(body);
  return sessionHeader(sid, kLogEnv, ts, static_cast<int64_t>(b.size())) + b;
}

Bytes legacySession(const Text &sid, TimeStamp ts, const std::vector<v0::Op> &body) {
  Bytes b = beEncode([&](BeWriter &w) {
    for (const v0::Op &o : body)
      v0::putV0Op(w, o);
  });
  // Only the body is in the legacy operation form. The header is a current StartSession marked V0,
  // written by putOp, with the body's length as its last field.
  return beEncode([&](BeWriter &w) {
           putOp(w, op::StartSession{SessionVersion::V0, sid, kLogEnv, ts,
                                     static_cast<int64_t>(b.size())});
         }) +
         b;
}

// Sessions as the tool records them: storages labelled, files seen, moved,
// missed, tagged and prioritised, a file known by its registry key, a
// backup path; a legacy session; a file of 5 GiB; an empty body.
struct LogParts {
  // Members are initialised in the order they are declared, so the ids must stay above the
  // sessions that use them. The digests start with 30, 60 and 90: a key of one byte is enough to
  // name a.
  FileId a = fid(100, 30), b = fid(200, 60), c = fid(300, 90);
  Bytes first = currentSession("s0123456789abcdef0123456789abcde", 1700000000,
                               {op::AddEnvironmentLabel{kLogEnv, "laptop"},
                                op::WithStorage{"sto1", "/media/one"},
                                op::AddStorageLabel{"sto1", "photos"},
                                op::WithPriority{Priority::numbered(3)},
                                op::RetailPath{0, "/2024"},
                                op::MarkPath{},
                                op::RetailPath{0, "/2024/a.jpg"},
                                op::WithFid{a},
                                op::Seen{},
                                op::RetailPath{5, "b.jpg"},
                                op::WithFid{b},
                                op::WithTag{"holiday"},
                                op::WithProperty{"camera", "X100"},
                                op::SeenMark{},
                                op::PatchPath{5, 4, "c"},
                                op::WithFid{c},
                                op::Seen{},
                                op::RetailPath{5, "b.jpg"},
                                op::Missing{},
                                op::EndSession{}});
  // Kept as a list and not only as bytes, because sampleLogs cuts this session between operations
  // and needs the encoded length of its body. It names content a by the first digest byte alone,
  // relying on the first session to have recorded a.
  std::vector<Op> secondBody = {op::WithStorage{"sto2", "/media/two"},
                                op::RetailPath{0, "/copy/a.jpg"},
                                op::WithKnownFid{Bytes(a.digest.substr(0, 1))},
                                op::Seen{},
                                op::BackupPath{},
                                op::Seen{},
                                op::WithTag{"picture"},
                                op::WithProperty{"exif:DateTime", "2024:01:01 00:00:00"},
                                op::Mark{},
                                op::EndSession{}};
  Bytes second = currentSession("t0123456789abcdef0123456789abcde", 1700000100, secondBody);
  Bytes legacy = legacySession(
      "old", 1400000000,
      {op::WithStorage{"sto1", "/mnt/one"},
       v0::WithRequire{{v0::Requirement::Kind::MergePriority, Priority::numbered(2)}},
       v0::MTag{"old tag"}, op::RetailPath{0, "/old/x"}, op::WithFid{fid(400, 120)}, op::Seen{},
       v0::WithRequire{{v0::Requirement::Kind::OverridePriority, Priority::skip()}},
       op::RetailPath{1, "y"}, op::WithKnownFid{Bytes(a.digest.substr(0, 1))}, op::SeenMark{},
       op::Missing{}, op::EndSession{}});
  // The size is 5 * 2^30 = 5368709120 bytes, more than 32 unsigned bits can hold.
  Bytes wide =
      currentSession("w", 1700000200,
                     {op::WithStorage{"sto2", "/media/two"}, op::RetailPath{0, "/films/f.mkv"},
                      op::WithFid{fid(int64_t{5} << 30, 150)}, op::Seen{}, op::EndSession{}});
  Bytes empty = sessionHeader("e", kLogEnv, 1700000300, 0);
};

// Logs whole and cut: between two operations of the last session, inside
// one, inside the last header.
std::vector<Bytes> sampleLogs() {
  LogParts p;
  Bytes two = p.first + p.second;
  // The first four of ten operations, up to and including the first Seen.
  std::vector<Op> half(p.secondBody.begin(), p.secondBody.begin() + 4);
  // Header and body were joined without anything between them, so taking off the body's length
  // leaves the header. It still announces the full body, which is what makes the log with only
  // half of the operations a cut one.
  Bytes secondHeader = p.second.substr(0, p.second.size() - opBytes(p.secondBody).size());
  // The order matters: databaseSeeds replays the first four entries by index, and these are whole
  // logs that start with the session recording a. The fifth puts the legacy session first, where
  // the key of a comes before a itself.
  return {
      "",
      p.first,
      two + p.legacy,
      two + p.legacy + p.wide + p.empty,
      p.legacy + p.empty + p.first,
      p.first + secondHeader + opBytes(half),
      two.substr(0, two.size() - 3),
      p.first + p.second.substr(0, 20),
  };
}

// Runs a log from a fresh state: the splitter hands out one session at a time, the decoder its
// operations until it returns null, and applyOp changes the state in place. What one session
// records is still there for the next.
GVMState replayedState(std::string_view log) {
  GVMState s = initialGVMState(*appKnowledge(), MetaDB{"db.gvm"}, Verbosity{}, Ask{}, true, false,
                               std::nullopt);
  SessionSplitter split(log);
  while (auto slice = split.next()) {
    SessionOpDecoder ops(*slice);
    while (const Op *op = ops.nextOp())
      applyOp(s, *op);
  }
  return s;
}

void databaseSeeds(Seeds &s) {
  std::vector<Bytes> logs = sampleLogs();
  for (const Bytes &log : logs) {
    // The same bytes go to two targets, for the whole logs and the cut ones alike.
    s.add("log", log);
    s.add("load", log);
  }
  // Caches of the states the logs leave, as stored and as payloads; "b"
  // cannot hold the file of 5 GiB.
  for (const Bytes &log : {logs[0], logs[1], logs[2], logs[3]}) {
    GVMState st = replayedState(log);
    const OpEnv &env = st._st_opEnv.get();
    for (CacheSerialization kind :
         {CacheSerialization::BinaryCache, CacheSerialization::StoreCache}) {
      // writableCacheKind answers with the kind that can hold this environment. If that is not the
      // kind asked for, the seed is left out, since it would land under the wrong target.
      if (writableCacheKind(kind, env) != kind)
        continue;
      std::string target = kind == CacheSerialization::BinaryCache ? "cache_b" : "cache_s";
      Bytes content = encodeKnowledgeCache(kind, env, st._st_knowledge.get());
      // The encoder returns compressed bytes; unpacking them gives the target the bare payload as
      // well, so a fuzzer can change the content without first getting past the compression.
      Result<Bytes> payload = gzipDecompress(content);
      if (!payload)
        throw std::runtime_error("a cache seed does not decompress: " + payload.error().text());
      s.add(target, content);
      s.add(target, *payload);
      // The same payload in members of 64 bytes, as large caches are cut.
      Bytes members = gzipCompress(*payload, 64);
      s.add(target, members);
      s.add("gzip", content);
      s.add("gzip", members);
    }
  }
  // Edge cases for the unpacker: no content at all, and members of unequal length in a row. 300
  // bytes cut at 64 make four full members and one of 44, after the member holding "abc".
  s.add("gzip", gzipCompress(""));
  s.add("gzip", gzipCompress("abc") + gzipCompress(Bytes(300, 'x'), 64));
}

} // namespace

int main(int argc, char **argv) {
  // A wrong call returns 2, a failure while writing seeds 1, so a build step can tell them apart.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
    return 2;
  }
  try {
    // The calls below may change places: they share only the counts, and no target is filled by
    // more than one of them. A failure stops the run but leaves the seeds already written on disk.
    Seeds s{fs::path(argv[1])};
    opSeeds(s);
    registrySeeds(s);
    opEnvSeeds(s);
    storyTreeSeeds(s);
    knowledgeSeeds(s);
    textSeeds(s);
    userTextSeeds(s);
    shellLineSeeds(s);
    exifSeeds(s);
    mountInfoSeeds(s);
    databaseSeeds(s);
    std::printf("fuzz seeds: %zu written to %s\n", s.total(), argv[1]);
  } catch (const FatalError &e) {
    std::fprintf(stderr, "fuzz seeds: fatal stop: %s\n", e.message().c_str());
    return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "fuzz seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
