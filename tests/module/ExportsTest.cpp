// The twelve exports of libRErAZeVa.so as a host reaches them: resolved by their plain names
// with dlsym, the identity queries before and after a load, the load arguments in the framework
// globals (extra parameters tokenized, client version and date split), both load variants, the
// window in the application, and the size entries.
#include "tests/module/ModuleFixture.h"

#include "host/framework/Application.h"
#include "host/framework/Globals.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysString.h"
#include "report_window/UNmRPrCe.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace fixture;

namespace {

// Each name is checked twice below, once by resolving it with dlsym and once in the symbol table
// printed by nm.
const char* const kExports[] = {"QOpLoadDll",        "QOpLoadDllW",       "QOpUnLoadDll",     "getServerGuidNet",
                                "getServerNameNet",  "getServerPublicT",  "getServerGuidNetW", "getServerNameNetW",
                                "getServerPublicTW", "CambiarAltura",     "CambiarTamano",    "CambiarTamanoW"};

// One identity query in its two forms. The pointers to members pick the entry out of
// ModuleLibrary, so a single loop can call every query through module().
struct Identity {
    const char* name;
    GetServerTextFn ModuleLibrary::*classic;
    GetServerTextWFn ModuleLibrary::*wide;
    QString text;
};

// One text serves both forms, so the classic and the wide entry must agree character for
// character.
const Identity kIdentities[] = {
    {"GuidNet", &ModuleLibrary::getServerGuidNet, &ModuleLibrary::getServerGuidNetW,
     "{A07D5E19-C2B8-4F63-9D10-4E8B27C6F5A3}"},
    {"NameNet", &ModuleLibrary::getServerNameNet, &ModuleLibrary::getServerNameNetW, "QNmRprceBD.QNmRprce"},
    {"PublicT", &ModuleLibrary::getServerPublicT, &ModuleLibrary::getServerPublicTW, "b5e1a0c93f2e8d07"},
};

// Every identity query answers its text in both forms; the classic form frees what the
// variable held and hands the caller a string that is the caller's to free.
void expectIdentities() {
    for (const Identity& id : kIdentities) {
        SCOPED_TRACE(id.name);
        // Counted before the variable gets its first string. From there the count may stand only
        // one higher, however often the query overwrites the variable, and it returns to this
        // value after the final free.
        const int live = SysStringLiveCount();
        BSTR value = SysAllocQString(QStringLiteral("what the variable held"));
        (module().*id.classic)(&value);
        EXPECT_EQ(BstrToQString(value), id.text);
        EXPECT_EQ(SysStringLen(value), uint32_t(id.text.size()));
        (module().*id.classic)(&value);  // again over its own answer
        // A query that did not free the old text would leave live + 2 after the first call and
        // live + 3 after the second.
        EXPECT_EQ(SysStringLiveCount(), live + 1);
        SysFreeString(value);
        EXPECT_EQ(SysStringLiveCount(), live);

        // A null variable is valid input: there is nothing to free, and the caller still receives
        // a string it must release.
        BSTR empty = nullptr;
        (module().*id.classic)(&empty);
        EXPECT_EQ(BstrToQString(empty), id.text);
        SysFreeString(empty);

        // The wide form hands out a pointer to constant text. Unlike the BSTR above, it is not
        // freed here.
        const char16_t* wide = nullptr;
        (module().*id.wide)(&wide);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(QString::fromUtf16(wide), id.text);
    }
}

}  // namespace

TEST(Exports, AllTwelveHaveTheirPlainNames) {
    // A handle of its own, apart from the one module() keeps. dlopen counts references, so the
    // dlclose below gives back only this one.
    void* handle = dlopen(QX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : kExports) EXPECT_NE(dlsym(handle, name), nullptr) << name;
    dlclose(handle);
}

TEST(Exports, DynamicSymbolTableNamesTheExportsUnmangled) {
    QProcess nm;
    nm.start("nm", {"-D", "--defined-only", QX_MODULE_PATH});
    // Also false when nm cannot be started, so a missing tool fails here and not as twelve missing
    // names.
    ASSERT_TRUE(nm.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(nm.readAllStandardOutput());
    for (const char* name : kExports) {
        // The blank before T and the line end after the name make this a whole-name match. Without
        // the line end, QOpLoadDllW would also satisfy the search for QOpLoadDll.
        EXPECT_TRUE(out.contains(QString(" T %1\n").arg(QLatin1String(name)))) << name;
        // A C++ function name is mangled as _Z, the length of the name and the name, so QOpLoadDll
        // would show up as _Z10QOpLoadDll if it lost its C linkage.
        EXPECT_FALSE(out.contains(QString("_Z%1%2").arg(qstrlen(name)).arg(QLatin1String(name)))) << name;
    }
}

// The null check guards the premise: the form pointer is shared by the whole process, so a test
// that left its window loaded would show here.
TEST(Exports, IdentityQueriesAnswerBeforeAnyLoad) {
    ASSERT_EQ(FrmNmRPrCe, nullptr);
    expectIdentities();
}

// The second round runs after the unload, so the answers may not depend on anything the unload
// destroys.
TEST(Exports, IdentityQueriesAnswerWhileLoadedAndAfterUnload) {
    load();
    expectIdentities();
    unload();
    expectIdentities();
}

// Covers both states without a window: before this test loads anything, and after a load that has
// been undone. The size entries must then return without touching a form.
TEST(Exports, UnloadAndSizeEntriesWithoutALoadDoNothing) {
    unload();
    unload();
    module().CambiarAltura(300);
    module().CambiarTamano(800, 300);
    module().CambiarTamanoW(u"800", u"300");
    EXPECT_EQ(FrmNmRPrCe, nullptr);
    load();
    unload();
    unload();  // a second unload after a load
    module().CambiarTamano(800, 300);
    EXPECT_EQ(FrmNmRPrCe, nullptr);
}

// The blanks around the version and the date are deliberate: the text is cut at the semicolon and
// nothing is trimmed, so " 7.2.1 ; 2024-06-30 " gives " 7.2.1 " and " 2024-06-30 ".
TEST(Exports, LoadStoresTheArgumentsInTheFrameworkGlobals) {
    LoadArgs a;
    a.alias = QStringLiteral("nomina");
    a.company = QStringLiteral("1");
    a.versionFecha = QStringLiteral(" 7.2.1 ; 2024-06-30 ");
    load(a);
    EXPECT_EQ(gStProtocolo, "embedded");
    EXPECT_EQ(gStAliasCnx, "nomina");
    EXPECT_EQ(gStParSrv, database());
    EXPECT_EQ(gStParUsu, "demo");
    EXPECT_EQ(gStParPas, "demo");
    EXPECT_EQ(gStParEmp, "1");
    EXPECT_EQ(gStVersionCliente, " 7.2.1 ");
    EXPECT_EQ(gStFechaCliente, " 2024-06-30 ");
    // From here to the program name the expected values are not among the load arguments; the
    // module supplies them itself. The three Net values equal the answers of the identity queries.
    EXPECT_EQ(gStServerGUID, "{6F1C2B80-3D47-4E9A-B2C5-81E07A94D3B6}");
    EXPECT_EQ(gStServerName, "QNmRprce.QNmRprceDmr");
    EXPECT_EQ(gStServerGUIDNet, "{A07D5E19-C2B8-4F63-9D10-4E8B27C6F5A3}");
    EXPECT_EQ(gStServerNameNet, "QNmRprceBD.QNmRprce");
    EXPECT_EQ(gStPublicKeyToken, "b5e1a0c93f2e8d07");
    EXPECT_EQ(gStNombProg, "QNmRprce");
    unload();
    EXPECT_EQ(gStParUsu, "demo") << "the unload leaves the globals";
}

TEST(Exports, ClientVersionAndDateSplitAtTheFirstTwoSemicolons) {
    struct Case {
        const char* name;
        QString text, version, fecha;
    };
    // The version ends at the first semicolon and the date at the second, so
    // "1.0;2024-06-30;extra" loses "extra". A missing part becomes an empty text, not an error.
    const Case cases[] = {
        {"both parts", "1.0;2024-06-30", "1.0", "2024-06-30"},
        {"third part dropped", "1.0;2024-06-30;extra", "1.0", "2024-06-30"},
        {"no separator", "1.0", "1.0", ""},
        {"nothing after it", "1.0;", "1.0", ""},
        {"empty", "", "", ""},
    };
    // Every case goes through a full load and unload. The globals survive an unload, so an empty
    // expected date also proves that the value of the case before was overwritten.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadArgs a;
        a.versionFecha = c.text;
        load(a);
        EXPECT_EQ(gStVersionCliente, c.version);
        EXPECT_EQ(gStFechaCliente, c.fecha);
        unload();
    }
}

TEST(Exports, ExtraParametersAreTokenizedIntoTheGlobals) {
    LoadArgs a;
    // Three items, two of which begin with "and" in some letter case. The quoted one stays whole,
    // and the last one, And4, is what gStParHpv ends up with.
    a.extra = QStringLiteral("uno \"and dos tres\" And4");
    load(a);
    EXPECT_EQ(gSlParams, QStringList({"uno", "and dos tres", "And4"}));
    EXPECT_EQ(gStParHpv, "And4");
    unload();

    // A blank text is stored as handed over and leaves the list of the earlier load.
    a.extra = QStringLiteral("  \t ");
    // This half relies on the load above: the list it expects is the one that load left in
    // gSlParams.
    load(a);
    EXPECT_EQ(gStParHpv, "  \t ");
    EXPECT_EQ(gSlParams, QStringList({"uno", "and dos tres", "And4"}));
    unload();
}

TEST(Exports, BothLoadVariantsGiveTheSameWindowAndFreeNothingOfTheCaller) {
    const int live = SysStringLiveCount();
    LoadArgs a;
    a.extra = QStringLiteral("alfa beta");
    a.hostValue = -123456;  // the host's value has no effect
    QWidget* window = loadBstr(a);
    EXPECT_EQ(window, FrmNmRPrCe);
    EXPECT_EQ(gStParUsu, "demo");
    EXPECT_EQ(gSlParams, QStringList({"alfa", "beta"}));
    // loadBstr allocates eight strings and frees all eight, so any difference from the first count
    // would be a string the module still holds.
    EXPECT_EQ(SysStringLiveCount(), live) << "the fixture freed its strings; the module kept none";
    unload();

    // The same arguments through the wide entry with another host value, which again must make no
    // difference to the window.
    a.hostValue = 0;
    EXPECT_EQ(load(a)->objectName(), "FrmNmRPrCe");
    unload();
}

TEST(Exports, TheWindowAndTheOtherFormsBelongToTheApplication) {
    QWidget* window = load();
    auto* form = qobject_cast<TFrmNmRPrCe*>(window);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form, FrmNmRPrCe);
    const auto& owned = Application()->OwnedObjects();
    // The order matters as well as the number: the data module comes first, the report window
    // second and the capture form last.
    ASSERT_EQ(owned.size(), 3);
    EXPECT_STREQ(owned[0]->metaObject()->className(), "TDtmNmRPrCe");
    EXPECT_EQ(owned[1], form);
    EXPECT_STREQ(owned[2]->metaObject()->className(), "TCaptura");
    // The company arrives as text, "1" by default, and the application carries it as a number in
    // Tag.
    EXPECT_EQ(Application()->Tag, kEmpresa);
    // The id is taken while the form is alive, because the pointer must not be used after the
    // unload. Looking the id up afterwards shows that the widget is really gone.
    const WId handle = form->winId();
    unload();
    EXPECT_TRUE(Application()->OwnedObjects().isEmpty());
    EXPECT_EQ(QWidget::find(handle), nullptr);
}

// The three entries run one after another on the same window, each with new measures, so a call
// that did nothing would leave the size of the step before and fail.
TEST(Exports, SizeEntriesResizeTheLoadedWindow) {
    QWidget* window = load();
    module().CambiarTamano(900, 420);
    EXPECT_EQ(window->size(), QSize(900, 420));
    module().CambiarAltura(380);
    EXPECT_EQ(window->height(), 380);
    module().CambiarTamanoW(u"700", u"400");
    EXPECT_EQ(window->size(), QSize(700, 400));
    unload();
}

TEST(Exports, CambiarTamanoWRefusesATextThatIsNoIntegerAndChangesNothing) {
    QWidget* window = load();
    module().CambiarTamano(700, 400);
    // Returns the text of the conversion error, or a marker when none is raised, so that a call
    // that wrongly succeeds fails the comparison with a readable value.
    const auto message = [](const char16_t* first, const char16_t* second) -> QString {
        try {
            module().CambiarTamanoW(first, second);
        } catch (const EConvertError& e) {
            return e.Message;
        }
        return QStringLiteral("(no error)");
    };
    EXPECT_TRUE(message(u"ancho", u"alto").contains("ancho")) << "the first text is converted first";
    // Here the width is valid and only the height is not. As the size must still be 700 by 400 at
    // the end, both texts have to be converted before the window is resized.
    EXPECT_TRUE(message(u"800", u"12x").contains("12x"));
    EXPECT_TRUE(message(u"", u"300").contains("''"));
    EXPECT_EQ(window->size(), QSize(700, 400));
    unload();
}

TEST(Exports, AFailedLoadRaisesToTheHostAndKeepsNoForm) {
    LoadArgs a;
    a.server = QStringLiteral("/nonexistent/folder/no-database.sqlite");
    // The exception has to cross the library boundary and arrive as the framework's own type.
    EXPECT_THROW(load(a), Exception);
    EXPECT_EQ(FrmNmRPrCe, nullptr);
    EXPECT_TRUE(Application()->OwnedObjects().isEmpty());
    EXPECT_EQ(gStParSrv, a.server) << "globals assigned before the error keep their values";
    unload();
    // A failed load must not leave state that blocks the next one, even after the unload that had
    // no window to remove.
    load();  // the module is usable afterwards
    unload();
}
