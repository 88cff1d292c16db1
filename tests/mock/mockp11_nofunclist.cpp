// A well-formed shared library that is no cryptoki module: it loads, but
// has no C_GetFunctionList.  The program must say so rather than crash.
extern "C" int mockp11_not_a_module(void);

extern "C" int mockp11_not_a_module(void)
{
    return 0;
}
