// Writes the seed corpus of zivra_fuzz_db_search_body: real message bodies
// of the kinds the search reads, one file each, into the folder given.
#include "libs/ZivraProto/messages/MessageBody.pb.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

namespace {

bool write(const std::string &folder, const char *name, const MessageBody &body)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << body.SerializeAsString();
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];

    MessageBody text;
    text.mutable_text()->set_text("hello @Ann and @Bob");
    for (auto [start, end] : { std::pair<int, int> { 6, 10 }, { 15, 19 } }) {
        MessageBody::Text::MentionMsg *mention = text.mutable_text()->add_mentionlist();
        mention->set_startindex(start);
        mention->set_endindex(end);
        mention->set_userid("@all");
    }

    MessageBody file;
    MessageBody::File::Metadata *meta = file.mutable_file()->mutable_filemetadata();
    meta->set_mimetype("application/pdf");
    meta->set_name("report\u202E.pdf");
    meta->set_guid("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
    meta->set_size(123456);

    MessageBody memo = file;
    memo.mutable_file()->mutable_filemetadata()->set_mimetype("audio/mp4");
    memo.mutable_file()->mutable_audiometadata()->set_duration(75000);

    const bool ok =
        write(folder, "text-mentions", text) && write(folder, "file-pdf", file) && write(folder, "voice-memo", memo);
    return ok ? 0 : 1;
}
