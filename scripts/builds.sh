# shellcheck shell=bash
# What scripts/build and scripts/fuzz share; sourced by them, never run on its
# own. Needs root, the checkout.

# The fuzzing build: scripts/fuzz makes it, the ordinary build's tests run it.
fuzz_build=$root/build-fuzz

# Settings that every configuration of the tree gets. CI turns warnings into
# errors; elsewhere the setting stays as it was, so that switching between
# scripts never forces a full rebuild.
settings=()
[[ ${CI:-} == true ]] && settings+=(-DVESSIK_WERROR=ON)
if command -v ccache >/dev/null; then
  # Paths below the checkout are hashed relative to it, so clones share the cache.
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
  settings+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# configure FOLDER [SETTING...]
configure() {
  local folder=$1
  shift
  cmake -S "$root" -B "$folder" -G Ninja "${settings[@]}" "$@" >/dev/null
}

# compile FOLDER [TARGET...]: all targets when none is named. The load limit
# keeps several builds on one machine from starving each other.
compile() {
  local folder=$1 targets=()
  shift
  (($#)) && targets=(--target "$@")
  cmake --build "$folder" -j"$(nproc)" "${targets[@]}" -- -l"$(nproc)"
}
