# shellcheck shell=bash
# What scripts/build and scripts/fuzz share; sourced by them, never run on its
# own. Needs root, the checkout.

# The fuzzing build: scripts/fuzz makes it, the ordinary build's tests run it.
fuzz_build=$root/build-fuzz

# The ThreadSanitizer build (scripts/build threads, run by scripts/test-threads):
# only the test executables of the code that shares data between threads, the
# server's and the endpoint's among them, and the programs those tests start.
threads_build=$root/build-tsan
thread_tests=(platform_dispatch_test platform_transport_test server_unit_test
  server_blackbox_test completion_endpoint_test completion_sdk_test completion_bridge_test)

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
