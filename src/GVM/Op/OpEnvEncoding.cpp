// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Op/OpEnvEncoding.hpp"

#include <exception>

namespace gvm {

void putOpEnv(BeWriter &w, const OpEnv &env) {
  w.putOptional(env._openv_envid, [](BeWriter &w, const Text &t) { w.putText(t); });
  w.putOptional(env._openv_ts, [](BeWriter &w, TimeStamp t) { w.putInt64(t); });
  w.putOptional(env._openv_storage, [](BeWriter &w, const std::pair<Text, Text> &s) {
    w.putText(s.first);
    w.putText(s.second);
  });
  w.putOptional(env._openv_priority, [](BeWriter &w, const Priority &p) { putPriority(w, p); });
  w.putOptional(env._openv_fid, [](BeWriter &w, const FileId &f) { putFileId(w, f); });
  w.putText(env._openv_path);
  w.putListOf(env._openv_tags, [](BeWriter &w, const Text &t) { w.putText(t); });
  w.putListOf(env._openv_props, [](BeWriter &w, const std::pair<const Text, Text> &kv) {
    w.putText(kv.first);
    w.putText(kv.second);
  });
  putFidStoreBinary(w, env._openv_fids);
}

OpEnv getOpEnv(BeReader &r) {
  OpEnv env;
  env._openv_envid = r.getOptional([](BeReader &r) { return r.getText(); });
  env._openv_ts = r.getOptional([](BeReader &r) { return r.getInt64(); });
  env._openv_storage = r.getOptional([](BeReader &r) {
    Text id = r.getText();
    Text root = r.getText();
    return std::pair{std::move(id), std::move(root)};
  });
  env._openv_priority = r.getOptional([](BeReader &r) { return getPriority(r); });
  env._openv_fid = r.getOptional([](BeReader &r) { return getFileId(r); });
  env._openv_path = r.getText();
  // Stored ascending: each element goes in at the end, without a search.
  r.forEachOf([&](BeReader &r) { env._openv_tags.insert(env._openv_tags.end(), r.getText()); });
  r.forEachOf([&](BeReader &r) {
    Text k = r.getText();
    Text v = r.getText();
    env._openv_props.insert(env._openv_props.end(), {std::move(k), std::move(v)});
  });
  env._openv_fids = getFidStoreBinary(r);
  return env;
}

void pokeOpEnv(LeWriter &w, const OpEnv &env) {
  w.putOptional(env._openv_envid, [](LeWriter &w, const Text &t) { w.putText(t); });
  w.putOptional(env._openv_ts, [](LeWriter &w, TimeStamp t) { w.putInt64(t); });
  w.putOptional(env._openv_storage, [](LeWriter &w, const std::pair<Text, Text> &s) {
    w.putText(s.first);
    w.putText(s.second);
  });
  w.putOptional(env._openv_priority, [](LeWriter &w, const Priority &p) { pokePriority(w, p); });
  w.putOptional(env._openv_fid, [](LeWriter &w, const FileId &f) { pokeFileId(w, f); });
  w.putText(env._openv_path);
  w.putSetOf(env._openv_tags, [](LeWriter &w, const Text &t) { w.putText(t); });
  w.putMapOf(
      env._openv_props, [](LeWriter &w, const Text &k) { w.putText(k); },
      [](LeWriter &w, const Text &v) { w.putText(v); });
  pokeFidStore(w, env._openv_fids);
}

OpEnv peekOpEnv(LeReader &r) {
  OpEnv env;
  env._openv_envid = r.getOptional([](LeReader &r) { return r.getText(); });
  env._openv_ts = r.getOptional([](LeReader &r) { return r.getInt64(); });
  env._openv_storage = r.getOptional([](LeReader &r) {
    Text id = r.getText();
    Text root = r.getText();
    return std::pair{std::move(id), std::move(root)};
  });
  env._openv_priority = r.getOptional([](LeReader &r) { return peekPriority(r); });
  env._openv_fid = r.getOptional([](LeReader &r) { return peekFileId(r); });
  env._openv_path = r.getText();
  r.forEachOf([&](LeReader &r) { env._openv_tags.insert(env._openv_tags.end(), r.getText()); });
  r.forEachEntry([&](LeReader &r) {
    Text k = r.getText();
    Text v = r.getText();
    env._openv_props.insert(env._openv_props.end(), {std::move(k), std::move(v)});
  });
  env._openv_fids = peekFidStore(r);
  return env;
}

namespace {
// The fields ahead of the registry, read and dropped (they are small), then
// the registry skipped. Any failure on the way is nothing.
template <class Reader, class ReadHead, class SkipFids>
std::optional<size_t> envLength(Reader r, ReadHead &&readHead, SkipFids &&skipFids) {
  try {
    if (!readHead(r) || !skipFids(r))
      return std::nullopt;
    return r.offset();
  } catch (const std::exception &) {
    return std::nullopt;
  }
}
} // namespace

std::optional<size_t> binaryOpEnvLength(BeReader start) {
  return envLength<BeReader>(
      start,
      [](BeReader &r) {
        (void)r.getOptional([](BeReader &r) { return r.getText(); });
        (void)r.getOptional([](BeReader &r) { return r.getInt64(); });
        (void)r.getOptional([](BeReader &r) {
          (void)r.getText();
          return r.getText();
        });
        (void)r.getOptional([](BeReader &r) { return getPriority(r); });
        (void)r.getOptional([](BeReader &r) { return getFileId(r); });
        (void)r.getText();
        // A negative count of tags or properties reads to the end.
        for (int k = 0; k < 2; ++k) {
          BeReader ahead = r;
          if (ahead.getInt64() < 0)
            return false;
          r.forEachOf([&](BeReader &r) {
            (void)r.getText();
            if (k == 1)
              (void)r.getText();
          });
        }
        return true;
      },
      [](BeReader &r) { return skipFidStoreBinary(r); });
}

std::optional<size_t> storeOpEnvLength(LeReader start) {
  return envLength<LeReader>(
      start,
      [](LeReader &r) {
        (void)r.getOptional([](LeReader &r) { return r.getText(); });
        (void)r.getOptional([](LeReader &r) { return r.getInt64(); });
        (void)r.getOptional([](LeReader &r) {
          (void)r.getText();
          return r.getText();
        });
        (void)r.getOptional([](LeReader &r) { return peekPriority(r); });
        (void)r.getOptional([](LeReader &r) { return peekFileId(r); });
        (void)r.getText();
        r.forEachOf([](LeReader &r) { (void)r.getText(); });
        r.forEachEntry([](LeReader &r) {
          (void)r.getText();
          (void)r.getText();
        });
        return true;
      },
      [](LeReader &r) { return skipFidStore(r); });
}

size_t sizeOpEnv(const OpEnv &env) {
  LeWriter counter;
  pokeOpEnv(counter, env);
  return counter.size();
}

} // namespace gvm
