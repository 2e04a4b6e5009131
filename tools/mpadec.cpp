#include <cstdio>

int main()
{
    std::fprintf(stderr, "mpadec: not built yet\n");
    return 1;
}
