#include "tests/support/QVXmpTestTools.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

std::string XmpDescription(_Xmp* xmp) {
    if (!xmp) return {};
    XmpStringPtr value = xmp_string_new();
    XmpStringPtr lang = xmp_string_new();
    std::string out;
    if (xmp_get_localized_text(xmp, NS_DC, "description", "", "x-default", lang, value, nullptr))
        out = xmp_string_cstr(value);
    xmp_string_free(value);
    xmp_string_free(lang);
    return out;
}
