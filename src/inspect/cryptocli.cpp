// The `hash` command.

#include "format/log.h"
#include "inspect/crypto.h"
#include "shell/commands.h"

namespace zoze {

void cmdHash(cli::Command& cmd) {
  cmd.spec = "[-t] [-a] [-s] FILE";
  cmd.longDescription =
      "Algorithms: sha1, sha2, sha512, sha3, sha3384, sha3512, blake2s, blake2b, md5";
  std::string& fileToHash = cmd.stringArg("FILE", "", "File for hashing");
  bool& stringFile = cmd.boolOpt("t", false, "Hash String");
  bool& silentHash = cmd.boolOpt("s", false, "Return just the hash");
  std::string& algoHash = cmd.stringOpt("a", "", "Algorithm used");
  cmd.choices("-a", hashAlgorithmNames());
  cmd.action = [&fileToHash, &stringFile, &algoHash, &silentHash] {
    // A digest that cannot be computed here (its library is missing) is a failure.
    if (Error err = shaFile(fileToHash, stringFile, algoHash, silentHash)) logFatal(err.message());
  };
}

}  // namespace zoze
