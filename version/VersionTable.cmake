# The program's version information in one place: the about box reads it through the generated
# version/VersionTable.h, the command-line programs print it for --version, and a system's own version
# resource (a Windows VERSIONINFO) can be generated from the same variables.
# The version numbers come from project(); the strings are the table of language 0x041B (Slovak),
# code page 0x04E2 (1250), in the order the table lists them; the standard keys the about box does not
# read are present with empty values. The author and the company are placeholders until the maker gives
# the real names.
set(ZV_VERSION_LANGUAGE 0x041B)
set(ZV_VERSION_CODEPAGE 0x04E2)
set(ZV_VERSION_KEYS CompanyName FileDescription FileVersion InternalName LegalCopyright LegalTrademarks
    OriginalFilename ProductName ProductVersion Comments Author)
set(ZV_VERSION_CompanyName "Výrobca kotlov ZV410k")
set(ZV_VERSION_FileDescription "Programovanie kotla")
set(ZV_VERSION_FileVersion "${PROJECT_VERSION}")
set(ZV_VERSION_InternalName "")
set(ZV_VERSION_LegalCopyright "")
set(ZV_VERSION_LegalTrademarks "")
set(ZV_VERSION_OriginalFilename "")
set(ZV_VERSION_ProductName "SW ZV410k")
set(ZV_VERSION_ProductVersion "${PROJECT_VERSION}")
set(ZV_VERSION_Comments "Nahrávanie do programátoru kotla ZV410k")
set(ZV_VERSION_Author "Vývoj SW ZV410k")

# The version as the about box shows it: "%d.%02d.%d.%03d", so 2.0.0.1 is 2.00.0.001.
function(zv_pad_number out value width)
    string(LENGTH "${value}" length)
    while(length LESS width)
        string(PREPEND value "0")
        math(EXPR length "${length} + 1")
    endwhile()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
zv_pad_number(zv_minor "${PROJECT_VERSION_MINOR}" 2)
zv_pad_number(zv_tweak "${PROJECT_VERSION_TWEAK}" 3)
set(ZV_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${zv_minor}.${PROJECT_VERSION_PATCH}.${zv_tweak}")
