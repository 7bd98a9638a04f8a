# Sourced by the scripts that configure a build folder, after they set $here: where ccache is
# installed, every build goes through it (ccache_flags, given to cmake), so that a build of the same
# sources in another folder or another clone on this machine compiles only what changed. Its cache
# stays where ccache keeps it by default, in the user's folder, outside the clone. Paths are taken
# relative to the clone and the build folder is not hashed, so two clones share their objects; the
# tests that reuse their precompiled header are cached too (clang's -fno-pch-timestamp, set by
# tests/CMakeLists.txt, the sum it writes beside the header, CCACHE_PCH_EXTSUM, and the sloppiness
# they need).
# Without ccache the builds run the compiler as they always did.
if command -v ccache >/dev/null 2>&1; then
  ccache_flags=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$here"
  export CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
  export CCACHE_PCH_EXTSUM=1
else
  # A folder configured while ccache was there forgets it.
  ccache_flags=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
