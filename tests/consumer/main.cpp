// Builds the definition record of the checksum rule's worked example and prints it.
#include <cstdio>

#include <formats/records.hpp>
#include <formats/tifiles.hpp>

int main()
{
    formats::record_text record;
    record.append("50000MUSIC ");
    formats::close_with_checksum(record);
    std::printf("%.*s\n", static_cast<int>(record.size()), record.view().data());
    return formats::tifiles_dis_fix80_header(3)[15] == 0 ? 0 : 1;
}
