# Sourced by test.sh, scripts/fuzz.sh and scripts/tsan.sh: the options their
# builds share, so that a build one of them made is what another expects.
# Through ccache when it is installed.
ccache_options=()
if command -v ccache >/dev/null; then
  ccache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# The CI builds: line tables only, test programs unoptimised, lld
# (cmake/Holvik.cmake).
ci_options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLVIK_CI=ON "${ccache_options[@]}")
# The sanitizer build, which holds the libFuzzer targets: clang, with
# coverage on every library (test.sh's build/asan, scripts/fuzz.sh's
# build/fuzz).
sanitizer_options=("${ci_options[@]}" -DHOLVIK_SANITIZE=ON -DHOLVIK_FUZZ=ON -DHOLVIK_BENCH=OFF
                   -DHOLVIK_UNITY_BUILD=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
