// A stand-in for the tunnel program in the tests: appends one line to
// "runs.txt" in its working folder (its pid, the folder, then each argument,
// separated by tabs) and waits until it is stopped.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    char cwd[4096] = {0};
    if (!getcwd(cwd, sizeof cwd - 1))
        return 1;
    std::string line = std::to_string(getpid()) + "\t" + cwd;
    for (int i = 1; i < argc; ++i)
        line += std::string("\t") + argv[i];
    if (FILE *f = std::fopen("runs.txt", "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
    for (;;)
        pause();
}
