<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AvifTarget</name>
    <message>
        <source>AVIF encoder: %s (%s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an AVIF picture is at most %d pixels across, not %d x %d</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Bitmap</name>
    <message>
        <source>ICC profile dropped: its place in the file is damaged</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Conversion</name>
    <message>
        <source>cannot write %s: the picture is %lld x %lld pixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s holds no picture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %s: the resized picture would be %lld pixels across</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s converts to the same target and comes first in the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s is not a JPEG file: only JPEG data can be carried over without re-encoding; convert it without the lossless transform</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot resize %s without re-encoding; convert it without the lossless transform</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot drop the colour profile of %s: its colours would have to be converted to sRGB, which needs re-encoding; keep the profile or convert it without the lossless transform</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ICC profile dropped: the %s encoder cannot read it, so the colours are converted to sRGB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot turn %s upright without re-encoding: its %d x %d pixels do not fill whole %d x %d blocks at the edges that EXIF orientation %d moves; convert it without the lossless transform, or keep its stored orientation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the source cannot be opened</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the target cannot be made</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the source cannot be read: it is damaged or cut short</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the target cannot be written: the disk may be full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the target would replace its own source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the source is compressed in a way that cannot be expanded</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Exceptions</name>
    <message>
        <source>%s (%s, %d 行目)</source>
        <translation>%s (%s, line %d)</translation>
    </message>
    <message>
        <source>ファイル %s は開けません</source>
        <translation>Cannot open file %s</translation>
    </message>
    <message>
        <source>ファイル %s を作成できません</source>
        <translation>Cannot create file %s</translation>
    </message>
    <message>
        <source>リストのインデックスが範囲を超えています (%lld)</source>
        <translation>List index out of bounds (%lld)</translation>
    </message>
    <message>
        <source>メモリが不足しています</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>%s を %s に代入することはできません</source>
        <translation>Cannot assign a %s to a %s</translation>
    </message>
    <message>
        <source>&apos;%s&apos; は整数ではありません</source>
        <translation>&apos;%s&apos; is not a valid integer value</translation>
    </message>
</context>
<context>
    <name>GLDPNG</name>
    <message>
        <source>ICC profile dropped: the iCCP chunk is damaged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EXIF data dropped: the eXIf chunk holds no TIFF structure</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>XMP data dropped: its iTXt chunk is damaged</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>text dropped: an iTXt chunk has no keyword</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JPEG</name>
    <message>
        <source>ICC profile dropped: larger than 255 JPEG markers hold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ICC profile dropped: its JPEG markers do not form one complete sequence</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EXIF data dropped: larger than a JPEG marker holds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>XMP data dropped: larger than a JPEG marker holds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the JPEG data is damaged or ends early (%s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>libjpeg-turbo cannot transform the JPEG data (%s)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>JxlTarget</name>
    <message>
        <source>JPEG XL encoder: %s (error %d)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MetadataEdit</name>
    <message>
        <source>EXIF data dropped: it cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EXIF data partly dropped: part of it cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ICC profile dropped: it cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>XMP data dropped: it cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>NameTemplate</name>
    <message>
        <source>the template is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>an absolute path would leave the destination folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unbalanced brace: &quot;}&quot; at character %zu closes no &quot;{&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unbalanced brace: &quot;{&quot; at character %zu is not closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>{%s}: the counter&apos;s width must be a number from 1 to %d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown field {%s}: expected %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the template ends in &quot;/&quot;: it names no file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a folder name is empty (&quot;//&quot;)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%s&quot; would leave the destination folder or name none</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PluginHost</name>
    <message>
        <source>plug-in %s no longer loads</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s did not finish loading within %g s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s broke the host protocol loading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s crashed loading%s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: plug-ins may read any file the user can
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: plug-ins may write files, use the network and start programs
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in host: warning: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot hand %s to the plug-in host: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s did not finish reading %s within %g s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s broke the host protocol reading %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s crashed reading %s%s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s ran out of its memory cap of %llu MB reading %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s was refused access to a file reading %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot start the plug-in host %s: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>: it tried a forbidden system call (signal %d)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (signal %d)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s does not load in the plug-in host</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s handed back more than its picture holds reading %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot take the picture from the plug-in host: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s quit reading %s (exit status %d)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s says: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(further messages are not shown)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s ran out of its memory cap of %llu MB loading</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plug-in %s quit loading (exit status %d)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Presets</name>
    <message>
        <source>cannot find the presets: no home folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no preset &quot;%s&quot;: %s does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read preset %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read preset %s: not a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read preset %s: larger than %lld bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>expected key=value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown key &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: expected true or false, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s given twice (first on line %d)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot save preset %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>preset name &quot;%s&quot;: a name, not a path (not empty, no &quot;/&quot; or &quot;..&quot;, not starting with &quot;.&quot;)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SPIBmp</name>
    <message>
        <source>認識できない画像形式です</source>
        <translation>Unrecognised picture format</translation>
    </message>
    <message>
        <source>metadata dropped: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s data dropped: plug-in %s failed to read it (error %d)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SourceTree</name>
    <message>
        <source>cannot read this folder: %s</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Streams</name>
    <message>
        <source>ストリームの読み込みエラー</source>
        <translation>Stream read error</translation>
    </message>
    <message>
        <source>ストリームの書き込みエラー</source>
        <translation>Stream write error</translation>
    </message>
    <message>
        <source>このストリームの大きさは変えられません</source>
        <translation>The size of this stream cannot be changed</translation>
    </message>
</context>
<context>
    <name>TFileFormatsList</name>
    <message>
        <source>メタファイル</source>
        <translation>Metafiles</translation>
    </message>
    <message>
        <source>エンハンス メタファイル</source>
        <translation>Enhanced Metafiles</translation>
    </message>
    <message>
        <source>アイコン</source>
        <translation>Icons</translation>
    </message>
    <message>
        <source>ビットマップ</source>
        <translation>Bitmaps</translation>
    </message>
    <message>
        <source>すべてのファイル</source>
        <translation>All files</translation>
    </message>
</context>
<context>
    <name>TGraphic</name>
    <message>
        <source>%s は抽象クラスです</source>
        <translation>%s is an abstract class</translation>
    </message>
    <message>
        <source>%s はクリップボードから読み込めません</source>
        <translation>%s cannot be read from the clipboard</translation>
    </message>
    <message>
        <source>%s はクリップボードに書き込めません</source>
        <translation>%s cannot be written to the clipboard</translation>
    </message>
</context>
<context>
    <name>TJPEGImage</name>
    <message>
        <source>JPEG イメージファイル</source>
        <translation>JPEG Image File</translation>
    </message>
    <message>
        <source>JPEG エラー #%d</source>
        <translation>JPEG error #%d</translation>
    </message>
    <message>
        <source>ICC profile dropped: it does not describe the file&apos;s CMYK inks</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TMessageBox</name>
    <message>
        <source>中止</source>
        <translation>Abort</translation>
    </message>
    <message>
        <source>無視(&amp;I)</source>
        <translation>&amp;Ignore</translation>
    </message>
</context>
<context>
    <name>TPicture</name>
    <message>
        <source>拡張子 .%s の画像形式は処理できません</source>
        <translation>Unknown picture file extension (.%s)</translation>
    </message>
    <message>
        <source>the file holds a %s picture, not the format its extension .%s names; name it .%s</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TProgressForm</name>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>読込み中・・・</source>
        <translation>Loading...</translation>
    </message>
</context>
<context>
    <name>TSPI</name>
    <message>
        <source>%s:Susie Pluginがロードできませんでした</source>
        <translation>%s: the Susie plug-in could not be loaded</translation>
    </message>
    <message>
        <source>%sは[%s]では使えないSusie Plugin APIです</source>
        <translation>%s is a Susie plug-in API that [%s] does not offer</translation>
    </message>
</context>
<context>
    <name>TSPIs</name>
    <message>
        <source>TSPIs は複数生成できません</source>
        <translation>Only one TSPIs can be created</translation>
    </message>
</context>
<context>
    <name>TVesk1</name>
    <message>
        <source>%d of %d files converted, %d skipped, %zu failed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%sがモジュール %s の %p で発生しました。
%s</source>
        <translation>%s occurred in module %s at %p.
%s</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Delete selected files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the destination folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>キャンセルしました</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>No destination folder: choose one before converting.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[%s]-&gt;[%s]の変換に失敗しました</source>
        <translation>Could not convert [%s] to [%s]</translation>
    </message>
    <message>
        <source>The converted files may not be on the disk.
%s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep all metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep metadata without location</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep no metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What the targets keep of the photos&apos; metadata</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep colour profiles (convert to sRGB where the target holds none)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Convert colours to sRGB, without profiles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>White background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Black background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Grey background</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What becomes of the pictures&apos; colour profiles</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What JPEG and BMP targets show where a picture is transparent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other background colour...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lossless</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep every pixel exactly (WebP, AVIF and JPEG XL targets)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More formats</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s:%d: the window cannot take %s=%s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Presets: save the choices under a name, or load saved ones</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as preset...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No presets saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preset name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save as preset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: the window has no target %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Preset &quot;%s&quot; loaded. The window has no choice for these of its settings, which the command line applies: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s:%d: %s=%s: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The path of each target below the destination, made of text, &quot;/&quot; for sub-folders and the fields {name} (the source&apos;s name), {ext}, {n} or {n:4} (its place in the list), {w}, {h} (the target&apos;s size) and {date} (the day the photo was taken).
Leave it empty to name the targets after their sources.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add a folder&apos;s pictures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Include sub-folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A folder added to the list brings the pictures of its sub-folders too, and the targets keep its tree below the destination</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>These folders could not be read; their pictures were not added:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target names: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Target names: the sources&apos; own. Click to name them by a template</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name template</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The name template &quot;%s&quot; cannot be used: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Destination folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JPEG quality</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The destination folder %s does not exist.
Create it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %s cannot be created: %s</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TargetNames</name>
    <message>
        <source>cannot read the time of %s: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>LZ targets are copies of their sources: a name cannot use {w} or {h}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the name template makes &quot;%s&quot; of this file, which is no path below the destination</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot make the folder %s: %s</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VeskConv</name>
    <message>
        <source>アプリケーション エラー</source>
        <translation>Application Error</translation>
    </message>
</context>
<context>
    <name>WebpTarget</name>
    <message>
        <source>WebP encoder: %s (error %d)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a WebP picture is at most %d pixels across, not %d x %d</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>veskconv-cli</name>
    <message>
        <source>Out of memory</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: expected a number from %lld to %lld, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--exist: expected skip or overwrite, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--list: cannot read &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s needs a value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no source files given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no destination folder given (-o DIR)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown option &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>info: no files given</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--report: cannot write &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed: %s -&gt; %s: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the report file could not be written completely
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>interrupted: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%zu converted, %zu skipped, %zu failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %zu not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> in %.1f s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: %s
Try &apos;%s --help&apos;.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>destination folder &quot;%s&quot; does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: warning: plug-in skipped: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>[%s%s] %zu/%zu files  %.1f files/s  %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--sync: expected each, batch or none, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--shard: expected K/N (part K of N, from 0), got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--metadata: expected all, no-location or none, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: warning: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>warning: %s: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>this is a folder, not a picture file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: expected %s, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--resize, --fit, --long-edge and --short-edge: choose one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--filter: expected box, bilinear, bicubic or lanczos3, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--background: expected #rrggbb, #rgb, white or black, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--colour: expected keep or srgb, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--to lz copies files: it cannot resize them</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>failed: %s: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--to: expected one of %s, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--sampling: expected 444, 422 or 420, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--to %s takes no %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--effort: --to %s takes %d to %d, got %d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>W,H in percent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>WxH in pixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--lossless-transform writes JPEG targets only: it cannot take --to %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: expected a number from 0 to %g, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--lossless and --distance: choose one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--lossless-transform carries the JPEG data over without re-encoding it: it cannot take %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s writes the same target earlier in the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s is written by %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s writes the same target later in the list</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the target exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>replaces an existing file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>convert: %s -&gt; %s%s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>skip: %s -&gt; %s: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fail: %s: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>fail: %s -&gt; %s: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not a picture: %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>dry run: %zu to convert, %zu to skip, %zu to fail, %zu not pictures; nothing written
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the source&apos;s time could not be given to the target: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--name &quot;%s&quot;: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no reader reads this file: skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, %zu not pictures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--collision: expected fail, number, overwrite or skip, got &quot;%s&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--to lz copies files: --name cannot use {w} or {h}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: given twice</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s: preset &quot;%s&quot; saved as %s
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>watch takes no %s: it converts what appears in its folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>watch: give exactly one folder to watch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--settle belongs to watch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: veskconv-cli [options] FILE... -o DIR
       veskconv-cli watch FOLDER -o DIR [options]
       veskconv-cli info FILE...

Converts every source picture into one target file in DIR, named after the source
with the target&apos;s extension (or as --name says); with -r, folders convert the
pictures below them.

  -o, --output DIR      destination folder
      --list FILE       read more source paths from FILE, one per line (- for
                        standard input)
      --to KIND         jpeg (default), bmp, png, webp, avif, jxl, or lz (expand
                        LZ-compressed files, keeping their names)
      --quality N       JPEG, WebP, AVIF and JPEG XL quality, 5 to 100 (default 80);
                        jxl takes it as cjxl does: distance 1.0 at 90, 0.09 more each
                        step down to 30, lossless at 100
      --progressive     progressive JPEG (default baseline)
      --optimize        JPEG Huffman tables made for each picture: smaller files, the
                        same pixels (progressive files always have them)
      --sampling S      JPEG chroma sampling: 444, 422 or 420 (default)
      --lossless        webp, avif, jxl: keep every pixel exactly (webp: the quality
                        then sets how hard the encoder tries)
      --effort N        the encoder&apos;s effort: webp 0 (fastest) to 6 (default 4), avif
                        0 to 9 (default 3), jxl 1 to 9 (default 7)
      --distance D      jxl: how far a lossy picture may stray, 0.0 (lossless) to
                        25.0 (1.0: visually lossless); wins over --quality
      --jxl-reencode    jxl: encode a JPEG source&apos;s pixels at the quality or distance
                        instead of recompressing its coded bytes losslessly (the
                        default, from which the JPEG file can be rebuilt byte for
                        byte; its pixels are encoded anyway when it is resized or
                        made sRGB, is CMYK, or libjxl refuses it)
      --resize W,H      make the picture W and H percent of its size (0 to 10000)
      --fit WxH         make the picture fit inside W x H pixels, keeping its shape
      --long-edge N     make the picture&apos;s longer side N pixels, keeping its shape
      --short-edge N    make the picture&apos;s shorter side N pixels, keeping its shape
      --no-enlarge      never make a picture larger than it is
      --filter NAME     the resize&apos;s filter: box, bilinear, bicubic or lanczos3
                        (default); sizes apply to the upright picture. Without a
                        resize, bmp targets of bitmaps keep their colour depth and
                        palette, and transparent pictures keep their alpha in 32 bits
      --background C    what targets without transparency (jpeg) show where the
                        picture is transparent: #rrggbb, #rgb, white (default) or black
      --colour WHAT     keep (default): carry the source&apos;s colour profile where the
                        target holds one, else convert the colours to sRGB; srgb:
                        always convert to sRGB and write no profile
      --metadata WHAT   what targets keep of the source&apos;s EXIF, XMP, ICC profile and
                        resolution, as far as their format holds it: all (default),
                        no-location (without GPS data and XMP location fields) or
                        none
      --no-auto-orient  keep the stored pixels instead of turning the picture upright
                        as its EXIF orientation says (the orientation is then kept;
                        TIFF pictures are always turned)
      --lossless-transform
                        jpeg from JPEG sources without re-encoding: the compressed
                        picture is turned upright and given the --metadata chosen,
                        every pixel kept. A picture whose edge blocks a turn would
                        move, or a source that is not JPEG, fails. Takes no
                        --quality, --sampling, --optimize, size options or --colour
                        srgb; --progressive writes progressive scans
      --exist WHAT      an existing target: skip (default) or overwrite; for existing
                        files it wins over --collision
  -r, --recursive       folders given (and in --list) convert the pictures below
                        them, their sub-folders made again in DIR; files no reader
                        reads are skipped and counted apart; symbolic links are
                        followed, and a folder reached twice is converted once
      --hidden          with -r, take hidden files and folders (names with a
                        leading .) too
      --name TEMPLATE   the target&apos;s name: text, / for sub-folders, and the fields
                        {name} (the source&apos;s name without its extension), {ext}
                        (the target&apos;s extension), {n} or {n:4} (the place in the
                        list from 1, zero-padded to 4 digits), {w} and {h} (the
                        target&apos;s size), {date} (EXIF date taken, else the file&apos;s
                        time: YYYY-MM-DD); .{ext} is added unless the name has {ext}
      --collision WHAT  two sources, or a source and an existing file, with one
                        target name: fail (the later one fails), number (the later
                        gets &quot; (2)&quot;, &quot; (3)&quot;...), overwrite (the later one wins) or
                        skip (the earlier or existing one is kept); without it a
                        later source fails and an existing file goes by --exist
      --dry-run         write nothing: print what would be written where, with the
                        clashes (and write it to --report)
      --keep-dates      give each target its source&apos;s modification time
      --jobs N          files converted at once (default: one per processor); avif
                        encoders share the processors among them
      --memory MB       decoded pictures in flight at once (default: half the
                        machine&apos;s memory); a larger picture runs alone
      --max-pixels N    refuse a picture of more than N pixels, judged from its
                        header before it is decoded (default 268435456, 0: no
                        limit)
      --plugin-timeout S
                        the longest a reader plug-in may take over one picture, in
                        seconds (default 30); the file then fails
      --plugins-in-process
                        run reader plug-ins inside this program instead of a
                        sandboxed host process per job: a plug-in that crashes then
                        ends the whole batch, and plug-in files convert one at a time
      --report FILE     write one JSON line per file: source, target, status, error,
                        bytes, milliseconds
      --sync WHEN       when targets are flushed to disk: each (every file before
                        it is put in place), batch (default: a file replacing
                        another at once, new files together at the end), none
      --shard K/N       convert only part K of N (from 0): the files at K, K+N,
                        K+2N... of the list, so N runs share one batch
  -q, --quiet           no progress, only failures
      --preset NAME     read options from the preset NAME, a file of key=value lines
                        (keys: the long options above without their dashes; flags
                        take true or false) in $XDG_CONFIG_HOME/veskconv/presets/
                        NAME.conf (default ~/.config/...); the command line&apos;s options
                        win over the preset&apos;s
      --save-preset NAME
                        save the options given (and the preset&apos;s) as the preset
                        NAME, without -o, --list, --report and --shard; without
                        files, converts nothing
      --settle S        watch: convert a file once its size and time have not
                        changed for S seconds (default 2)
  -h, --help            this text
      --version         the program&apos;s version

watch converts every picture that appears in FOLDER (and below it with -r), and
those already there, once it has stopped growing, with the options above, until
Ctrl-C. A journal in DIR (.veskconv-watch.journal) records each source&apos;s size and
time: a new watch converts nothing twice and every file that came or changed
meanwhile; a changed source replaces its own target, and a failed file is tried
again only once it changes. watch takes no --list, --shard or --dry-run.

info prints, for each file, the format read (a plug-in&apos;s format with the plug-in&apos;s
name), the reader chosen for it, its size, bits per pixel, palette entries and
transparency; then, on a second line, its EXIF orientation, the description of its
ICC profile, and whether it carries EXIF, XMP and location (GPS) data.

Exit status: 0 when every file was converted or skipped as asked, 1 when any failed,
2 for a bad command line, 130 when interrupted.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot watch folders: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot watch the folder %s: %s (the system&apos;s limit of watches, fs.inotify.max_user_watches, is reached)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>watch: &quot;%s&quot; is no folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>watch: the destination folder cannot be the watched folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot open the journal %s: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>another watch is converting into this folder (its journal %s is locked)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot lock the journal %s: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the journal %s: %s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s is no journal of veskconv-cli watch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%s:%d: a damaged record; move the journal away to start afresh (the watched folder is then converted again)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the watched folder %s is gone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>converted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>skipped</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write the journal %s: %s</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
