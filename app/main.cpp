#include "app/CScanApp.h"

int main(int argc, char** argv) {
    vellory::CScanApp app(argc, argv);
    app.InitInstance();
    return 0;
}
