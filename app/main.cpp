/*
 * Sets the file-size-limit handling before the application object exists, then runs it.
 */
#include "app/CScanApp.h"
#include "files/FileReplacement.h"

int main(int argc, char** argv) {
    vellory::FailWritesPastFileSizeLimit();
    vellory::CScanApp app(argc, argv);
    app.InitInstance();
    return 0;
}
