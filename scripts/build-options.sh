# Sourced by test.sh, scripts/fuzz.sh and scripts/tsan.sh: the options their
# builds share, so that a build one of them made is what another expects.
# Through ccache when it is installed, but not where it is turned off
# (CCACHE_DISABLE, as .ci/run sets): ccache then only starts the compiler,
# and a program's start is dear on a virtual machine (about 0.07
# processor-seconds each, at a load of 25 on eight cores, for some 2,000
# compiles a run). The empty launcher clears one a folder was configured with.
ccache_options=()
case ${CCACHE_DISABLE:-} in
  ''|0|[Ff]alse|FALSE|[Nn]o|NO|[Dd]isable|DISABLE) ccache_off=0 ;;
  *) ccache_off=1 ;;
esac
if [ "$ccache_off" = 1 ]; then
  ccache_options=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
elif command -v ccache >/dev/null; then
  ccache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
unset ccache_off
# The CI builds: line tables only, test programs unoptimised, lld
# (cmake/Holvik.cmake).
ci_options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLVIK_CI=ON "${ccache_options[@]}")
# The sanitizer build, which holds the libFuzzer targets: clang, with
# coverage on every library (test.sh's build/asan, scripts/fuzz.sh's
# build/fuzz).
sanitizer_options=("${ci_options[@]}" -DHOLVIK_SANITIZE=ON -DHOLVIK_FUZZ=ON -DHOLVIK_BENCH=OFF
                   -DHOLVIK_UNITY_BUILD=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
