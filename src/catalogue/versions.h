#pragma once
// The release catalogue client: current versions and download roots of the tools the maker's
// catalogue knows, and the file-name suffix of a tool's release for an OS and architecture.

#include <functional>
#include <string>

namespace zoze {

/// Fetches a URL and returns its body; the empty text when it cannot be had.
using Fetcher = std::function<std::string(const std::string& url)>;

/// The whole body of a GET of the URL, whatever the status. On a transport failure, or a body
/// larger than a catalogue document can be (1 MiB), prints the error on its own line and returns
/// the empty text.
std::string fetchContent(const std::string& url);

/// The string value of the member `name` of the top-level JSON object in `document`; the empty
/// text when the document is not a JSON object, the member is absent or null, or its value is
/// not a string. Of repeated members the last counts.
std::string exportJSONfromAPI(const std::string& name, const std::string& document);

/// The current version of the tool ("1.17.1"), or empty: the member named like the tool of the
/// catalogue's "/lang/version.json?lang=TOOL". Prints only what `fetch` prints.
std::string getVersions(const std::string& tool, const Fetcher& fetch = fetchContent);

/// The download root of the tool, or empty: the member "download" of the catalogue's
/// "/lang/fetchrooturl.json?lang=TOOL". Prints only what `fetch` prints.
std::string fetchAPIURL(const std::string& tool, const Fetcher& fetch = fetchContent);

/// The file-name suffix of the tool's release for the OS and architecture words ("current" or
/// empty: the build target), such as ".linux-amd64.tar.gz"; "N/A" for a tool it does not know.
std::string buildOSDownloadFile(const std::string& tool, const std::string& os,
                                const std::string& arch);

}  // namespace zoze
