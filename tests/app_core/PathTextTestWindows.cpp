#include <optional>
#include <string>

#include "PathTextCases.h"

namespace vistrel::app {

// Windows takes "\" and "/" alike and names without regard to case, ordinally: "É" and "é" are
// one name, and no language's rules apply. Ill-formed UTF-8 names no file there: only the same
// octets are the same path.
TSystemCases SystemCases() {
    return {
        .below =
            {
                {"C:\\Photos\\Exam\\1.jpg", "C:\\Photos", "Exam\\1.jpg"},
                {"c:\\photos\\Exam\\1.jpg", "C:/PHOTOS/", "Exam\\1.jpg"},
                {"C:/Photos/Exam", "C:\\Photos\\", "Exam"},
                {"C:\\Caméra\\1.jpg", "c:\\CAMÉRA", "1.jpg"},
                {"\\\\server\\share\\1.jpg", "//SERVER/share", "1.jpg"},
                {"C:\\x", "C:\\", "x"},
                {"C:\\PhotosOld\\1.jpg", "C:\\Photos", std::nullopt},
                {"D:\\Photos\\1.jpg", "C:\\Photos", std::nullopt},
            },
        .same =
            {
                {"C:\\Temp\\", "c:/TEMP/", true},
                {"C:\\\xff", "C:/\xff", true},
                {std::string("C:\\\xff") + "A", std::string("C:\\\xff") + "a", false},
            },
        .trailing =
            {
                {"C:\\a/", "C:\\a/"},
                {"C:\\a", "C:\\a\\"},
                {"C:\\a\\", "C:\\a\\"},
            },
    };
}

}  // namespace vistrel::app
