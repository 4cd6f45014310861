/*
 * Binds the command that turns the page's report into a PDF file, passing it from the JSON reader
 * through the drawing to the picked path.
 */
#include "documents/commands.h"

#include <stdexcept>

#include "base/file_io.h"
#include "documents/trainer_report.h"

namespace hl::documents {

using bridge::Args;
using bridge::Outcome;

void bind_commands(bridge::CommandTable& table, std::shared_ptr<base::FileScope> files) {
    // Written beside the picked file and renamed over it, as every export is.
    table.bind(
        "save_trainer_pdf",
        [files](const Args& a) {
            auto report = read_trainer_report(a.object_json("report"));
            if (!report) throw std::runtime_error(report.reason());
            // Reading and drawing come before the path is asked for, so a bad report leaves it
            // untouched.
            const std::string pdf = trainer_pdf(report.value());
            base::replace_file(files->writable_once(a.text("path")), pdf, 0600);
            return Outcome::null();
        },
        [](const Args&) { return std::string("Failed to save the PDF"); });
}

}  // namespace hl::documents
