# Sourced by the test scripts: the environment every test run shares.
# $1 names the development root below build/ that the tests take as the
# board's file system.

# The tests start Python hundreds of times. Where python3 on the search
# path is a version manager's shim (a shell script that picks the version on
# every start, several times Python's own start-up), the interpreter it picks
# goes first, so each start costs only Python's.
python_dir=$(dirname "$(python3 -c 'import sys; print(sys.executable)')")
export PATH="$python_dir:$PATH"
# Nothing a test does may reach the board paths of this machine.
export HOLVIK_ROOT="$PWD/build/$1"
mkdir -p "$HOLVIK_ROOT"
export QT_QPA_PLATFORM=offscreen
# Without a display there is no OpenGL; Qt Quick then draws in software.
export QT_QUICK_BACKEND=software
