// The client's data files: each row names two parameter keys and the file patterns they stand for.
// A pattern matches the end of a file's path ignoring case; "#" stands for the captured digits.

const rows = [];
const row = (keyA, patternA, keyB, patternB) => rows.push({ keyA, patternA, keyB, patternB });
const nine = (fn) => { for (let n = 1; n <= 9; ++n) fn(n); };

row("graphicinfobin:", "bin/GraphicInfo_#.bin", "graphicbin:", "bin/Graphic_#.bin");
row("graphicinfobinex:", "bin/GraphicInfoEx_#.bin", "graphicbinex:", "bin/GraphicEx_#.bin");
row("graphicinfobinv1:", "bin/GraphicInfoV1_#.bin", "graphicbinv1:", "bin/GraphicV1_#.bin");
row("graphicinfobinv2:", "bin/GraphicInfoV2_#.bin", "graphicbinv2:", "bin/GraphicV2_#.bin");
row("graphicinfobinv3:", "bin/GraphicInfoV3_#.bin", "graphicbinv3:", "bin/GraphicV3_#.bin");
nine((n) => row(`graphicinfobin_mub${n}:`, `bin/MUB${n}/GraphicInfo_MUB${n}_#.bin`,
                `graphicbin_mub${n}:`, `bin/MUB${n}/Graphic_MUB${n}_#.bin`));
nine((n) => row(`animeinfobin_mub${n}:`, `bin/MUB${n}/AnimeInfo_MUB${n}_#.bin`,
                `animebin_mub${n}:`, `bin/MUB${n}/Anime_MUB${n}_#.bin`));
row("graphicinfobin_plov:", "bin/GraphicInfo_plov_#.bin", "graphicbin_plov:", "bin/Graphic_plov_#.bin");
row("graphicinfobin_plov_ex:", "bin/GraphicInfo_plov_EX_#.bin", "graphicbin_plov_ex:", "bin/Graphic_plov_EX_#.bin");
nine((n) => row(`graphicinfobin_exp${n}:`, `bin/dravo/GraphicInfo_EXP${n}_#.bin`,
                `graphicbin_exp${n}:`, `bin/dravo/Graphic_EXP${n}_#.bin`));
nine((n) => row(`animeinfobin_exp${n}:`, `bin/dravo/AnimeInfo_EXP${n}_#.bin`,
                `animebin_exp${n}:`, `bin/dravo/Anime_EXP${n}_#.bin`));
row("graphicinfobin_plov_ch:", "bin/GraphicInfo_PLOV_CH#.bin", "graphicbin_plov_ch:", "bin/Graphic_PLOV_CH#.bin");
row("coordinatebinv3:", "bin/coordinatev3_#.bin", "coordinateinfobinv3:", "bin/coordinateinfov3_#.bin");
row("animebin:", "bin/Anime_#.bin", "animeinfobin:", "bin/AnimeInfo_#.bin");
row("animebinex:", "bin/AnimeEx_#.bin", "animeinfobinex:", "bin/AnimeInfoEx_#.bin");
row("animebinv3:", "bin/AnimeV3_#.bin", "animeinfobinv3:", "bin/AnimeInfoV3_#.bin");
row("animebin_plov:", "bin/Anime_Plov_#.bin", "animeinfobin_plov:", "bin/AnimeInfo_Plov_#.bin");
row("animebin_plov_ex:", "bin/Anime_Plov_EX_#.bin", "animeinfobin_plov_ex:", "bin/AnimeInfo_Plov_EX_#.bin");
row("animebin_plov_ch:", "bin/Anime_Plov_CH#.bin", "animeinfobin_plov_ch:", "bin/AnimeInfo_Plov_CH#.bin");

function compile(pattern) {
  const source = pattern
    .split("#")
    .map((part) => part.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&"))
    .join("(\\d+)");
  return new RegExp(source + "$", "i");
}

export const mapping = rows.map((r) => ({ ...r, reA: compile(r.patternA), reB: compile(r.patternB) }));
